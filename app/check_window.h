// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The window the check lends the engines: no display, only records of what they did.

#include <string>
#include <string_view>
#include <vector>

#include "app/check_report.h"
#include "engines/window_ops.h"
#include "web/modpub.h"
#include "web/script.h"

namespace app {

// A list box kept in memory.
class RecordedList : public engines::ListTarget {
 public:
  void clear() override;
  void addItem(std::u16string text) override;
  int count() const override;
  std::u16string item(int index) const override;
  std::u16string selectedText() const override;
  void select(int index) { selected_ = index; }
  const std::vector<std::u16string>& items() const { return items_; }

 private:
  std::vector<std::u16string> items_;
  int selected_ = -1;
};

// The window the check lends the engines: lists in memory, panels and captions ignored,
// messages and pane addresses recorded, every fetch timed and kept.
class RecordingWindow : public engines::EngineWindow {
 public:
  std::u16string search;
  RecordedList list1, list2;
  std::vector<std::u16string> hotTitles;
  std::vector<std::u16string> messages;
  std::vector<std::u16string> navigated;
  std::vector<CheckFetch> fetches;
  std::u16string bookName_, webName_;

  std::u16string searchText() const override { return ModPub::searchTitle(search); }
  engines::ListTarget& titleList() override { return list1; }
  engines::ListTarget& siteList() override { return list2; }
  void addHotTitle(std::u16string title) override { hotTitles.push_back(std::move(title)); }
  void setWaitPanelVisible(bool) override {}
  void setProgressPanelVisible(bool) override {}
  void setProgressCaption(std::u16string) override {}
  std::u16string& bookName() override { return bookName_; }
  std::u16string& webName() override { return webName_; }
  std::u16string mainCaption() const override;
  void showInfo(std::u16string_view text, std::u16string_view title) override;
  void pumpEvents() override;
  std::u16string fetchPage(std::u16string_view url) override;
  void navigatePane(std::u16string_view url) override;
};

// The report's word for a kind of fetch failure ("unreachable", "no answer", ...).
const char* fetchFailureName(ModPub::FetchFailure kind);

}  // namespace app

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <gtest/gtest.h>

// In-memory stand-ins for the window an engine works for: lists backed by vectors, and a
// window that serves fixture pages by URL and records, in one log, everything the engine
// does to it, so tests can check what happened and in which order.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/window_ops.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines::fakes {

class VectorList : public ListTarget {
 public:
  explicit VectorList(std::vector<std::string>* log = nullptr, std::string tag = {})
      : log_(log), tag_(std::move(tag)) {}

  void clear() override {
    items.clear();
    selected.reset();
    record("clear");
  }
  void addItem(std::u16string text) override {
    if (refuseFrom && items.size() >= *refuseFrom) throw ListFull();
    items.push_back(std::move(text));
    record("add");
  }
  int count() const override { return static_cast<int>(items.size()); }
  std::u16string item(int index) const override { return items.at(static_cast<size_t>(index)); }
  std::u16string selectedText() const override {
    return selected ? items.at(*selected) : std::u16string();
  }

  // Puts text in the list and selects it.
  void select(std::u16string text) {
    items.push_back(std::move(text));
    selected = items.size() - 1;
  }

  // What addItem throws once the list holds refuseFrom entries, as a bounded list may.
  struct ListFull {};

  std::vector<std::u16string> items;
  std::optional<std::size_t> selected;
  std::optional<std::size_t> refuseFrom;

 private:
  void record(const std::string& what) {
    if (log_ != nullptr) log_->push_back(what + tag_);
  }
  std::vector<std::string>* log_;
  std::string tag_;
};

class FakeWindow : public EngineWindow {
 public:
  // Distinct from the fixed title "Talvenor", so a test sees which title a message got.
  static constexpr std::u16string_view kCaption = u"Talvenor 主窗口";

  std::u16string searchText() const override { return search; }
  ListTarget& titleList() override { return list1; }
  ListTarget& siteList() override { return list2; }
  void addHotTitle(std::u16string title) override {
    if (refuseHotFrom && hotTitles.size() >= *refuseHotFrom) throw VectorList::ListFull();
    hotTitles.push_back(std::move(title));
    log.push_back("hot");
  }

  void setWaitPanelVisible(bool visible) override {
    waitPanel.push_back(visible);
    log.push_back(visible ? "wait:1" : "wait:0");
  }
  void setProgressPanelVisible(bool visible) override {
    progressPanel.push_back(visible);
    log.push_back(visible ? "progress:1" : "progress:0");
  }
  void setProgressCaption(std::u16string caption) override {
    captions.push_back(std::move(caption));
    log.push_back("caption");
  }

  std::u16string& bookName() override { return bookName_; }
  std::u16string& webName() override { return webName_; }
  std::u16string mainCaption() const override { return std::u16string(kCaption); }

  void showInfo(std::u16string_view text, std::u16string_view title) override {
    infos.emplace_back(text, title);
    log.push_back("info");
  }
  void pumpEvents() override { log.push_back("pump"); }

  // A URL without a fixture page fails like a host that does not answer.
  std::u16string fetchPage(std::u16string_view url) override {
    fetched.emplace_back(url);
    log.push_back("fetch");
    if (const auto it = pages.find(std::u16string(url)); it != pages.end()) return it->second;
    if (server) return server(url);
    throw ModPub::FetchError("fixture", "no fixture page for " + ModPub::ToUtf8(url));
  }
  void startFetch(std::u16string_view url) override {
    started.emplace_back(url);
    log.push_back("start");
  }
  void navigatePane(std::u16string_view url) override {
    navigated.emplace_back(url);
    log.push_back("navigate");
  }

  std::u16string search;
  std::map<std::u16string, std::u16string> pages;
  // Serves the URLs that pages lacks, when set.
  std::function<std::u16string(std::u16string_view)> server;

  std::vector<std::string> log;
  VectorList list1{&log, "1"};
  VectorList list2{&log, "2"};
  std::vector<std::u16string> hotTitles;
  std::optional<std::size_t> refuseHotFrom;
  std::vector<bool> waitPanel;
  std::vector<bool> progressPanel;
  std::vector<std::u16string> captions;
  std::vector<std::pair<std::u16string, std::u16string>> infos;
  std::vector<std::u16string> fetched;
  // The URLs the engine asked to send ahead of their fetch, in order.
  std::vector<std::u16string> started;
  std::vector<std::u16string> navigated;

 private:
  std::u16string bookName_;
  std::u16string webName_;
};

// Endpoints on reserved names for the duration of a test; the fake window never fetches.
class ScopedEndpoints {
 public:
  ScopedEndpoints() : saved_(endpoints()) {
    setEndpoints(Endpoints{
        .SoShuBase = u"http://soshu.invalid/",
        .SoDuSearchBase = u"http://sodu.invalid",
        .SoDuCatalogueLinkPrefix = u"http://sodu.invalid/go/",
        .HotListBase = u"http://portal.invalid",
    });
  }
  ~ScopedEndpoints() { setEndpoints(saved_); }
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;

 private:
  Endpoints saved_;
};

// A fake window searching for " 星河 旅人", with the endpoints above.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { w.search = u" 星河 旅人"; }

  ScopedEndpoints endpoints_;
  FakeWindow w;
};

}  // namespace engines::fakes

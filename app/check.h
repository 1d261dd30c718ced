// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// talvenor --check: the hot list, a title search on each engine, the carrying sites of the
// first result and the first site's catalogue address, with the configured endpoints and the
// same engine code as the window, but no display and no window: a window that records what
// the engines do instead of drawing it. Tells which step of which engine still works.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engines/window_ops.h"
#include "web/endpoints.h"
#include "web/modpub.h"

namespace app {

// The steps in the order they run, as printed.
inline constexpr std::string_view kStepHotList = "hot list";
inline constexpr std::string_view kStepSoShuSearch = "SoShu search";
inline constexpr std::string_view kStepSoShuSites = "SoShu sites";
inline constexpr std::string_view kStepSoShuCatalogue = "SoShu catalogue";
inline constexpr std::string_view kStepSoDuSearch = "SoDu search";
inline constexpr std::string_view kStepSoDuSites = "SoDu sites";
inline constexpr std::string_view kStepSoDuCatalogue = "SoDu catalogue";

// Searched for when no title is given and the hot list yields none.
inline constexpr std::u16string_view kCheckFallbackTitle = u"剑";

// One page fetched during a step.
struct CheckFetch {
  std::string url;
  int status = 0;         // HTTP status, 0 when no answer came
  double seconds = 0;     // from request to the whole body
  std::size_t chars = 0;  // length of the decoded text
  std::string failure;    // the fetch failure's kind ("unreachable" ...), empty when it came
};

struct CheckFailure {
  // "unreachable", "no answer", "too large", "cut short", "redirect refused", "not fetchable",
  // "HTTP 503" (an error status whose page the engine could not read), "layout", "no address",
  // "error" (anything else).
  std::string kind;
  std::string message;  // one line: what failed, in the engines' words
  std::string url;      // the page it happened on
  std::optional<ModPub::FetchFailure> fetch;
  int status = 0;  // HTTP status of that page, 0 when there was no answer
  // Layout failures: which engine, page, step and marker, what the step could not do
  // ("missing marker "…""), the line the window shows and the full detail for stderr.
  std::string engine, page, step, marker;
  std::string fault, description, detail;
};

enum class StepStatus { Ok, Fail, Skip };

struct CheckStep {
  std::string name;
  StepStatus status = StepStatus::Skip;
  int count = -1;      // titles or sites found; -1 where the step counts nothing
  std::string unit;    // "titles" or "sites" where count is set
  std::string found;   // the address resolved, or the message the window would have shown
  std::string reason;  // why a step was skipped
  double seconds = 0;
  std::vector<CheckFetch> fetches;
  CheckFailure failure;  // set when status is Fail
};

struct CheckReport {
  std::string title;        // what both engines searched for
  std::string titleSource;  // "argument", "hot list" or "fixed"
  Endpoints endpoints;      // the settings the check ran with
  std::vector<CheckStep> steps;
  double seconds = 0;

  bool passed() const;
  int exitStatus() const { return passed() ? 0 : 1; }
  const CheckStep* step(std::string_view name) const;
};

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

  std::u16string searchText() const override { return search; }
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

// Runs every step; an empty title takes the first hot title, or the fixed one.
CheckReport RunChecks(const std::u16string& title);

// One line per step (or, with json, one JSON object) on out.
void PrintCheckReport(std::ostream& out, const CheckReport& report, bool json);

// The check as the command line runs it: 0 when every step passed, 1 when one failed.
int RunCheck(const std::u16string& title, bool json, std::ostream& out);
int RunCheck(const std::u16string& title, bool json);

}  // namespace app

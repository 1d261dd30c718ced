// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/check.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

#include "engines/failure.h"
#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "web/settings.h"
#include "web/text.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using ModPub::ToUtf8;

// Runs the hot list and then two engines against windows that record instead of draw, and turns
// the records into a report. RunChecks settles the title and calls runEngine once per engine; each
// call makes its own RecordingWindow, so neither engine sees what the other left. The steps inside
// depend on their order: a result is selected in the window's list before the next operation runs,
// and a failed or empty step skips those behind it. Runner::run times an operation, has describe
// turn an exception into a failure, and files the step. RunCheck prints the result and gives the
// exit status.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "missing marker "…"" and the like: what a layout step could not do.
std::string layoutFaultText(const engines::LayoutError& e) {
  const std::string marker = "\"" + ToUtf8(e.marker()) + "\"";
  switch (e.fault()) {
    case engines::LayoutFault::MissingMarker:
      return "missing marker " + marker;
    case engines::LayoutFault::MarkersReversed:
      return "marker " + marker + " before \"" + ToUtf8(e.startMarker()) + "\"";
    case engines::LayoutFault::MissingPiece:
      return "missing piece " + std::to_string(e.piece());
    case engines::LayoutFault::OutOfRange:
      return "slice out of range";
    case engines::LayoutFault::NotWebAddress:
      return "not a web address: " + marker;
  }
  // Reached only by a fault value that none of the cases names; the switch has no default.
  return "layout changed";
}

// The failure of a step as the report tells it. The page a layout failure happened on is
// the last one fetched: every engine cuts the page it has just fetched.
CheckFailure describe(const std::exception& error, const RecordingWindow& w) {
  CheckFailure f;
  f.message = error.what();
  // Null when the window has fetched nothing yet; the failure then keeps an empty url and status
  // 0.
  const CheckFetch* last = w.fetches.empty() ? nullptr : &w.fetches.back();
  if (last != nullptr) {
    f.url = last->url;
    f.status = last->status;
  }
  if (const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&error)) {
    f.kind = fetchFailureName(fetch->kind());
    f.fetch = fetch->kind();
    // Returning here keeps the fetch failure's own word as the kind: the HTTP status test at the
    // end is for errors raised while reading a page that did arrive.
    return f;
  }
  if (const auto* layout = dynamic_cast<const engines::LayoutError*>(&error)) {
    f.kind = "layout";
    f.engine = ToUtf8(layout->engine());
    f.page = ToUtf8(layout->page());
    f.step = ToUtf8(layout->step());
    f.marker = ToUtf8(layout->marker());
    f.fault = layoutFaultText(*layout);
    f.message = f.fault + " at step " + f.step + " (" + f.engine + " · " + f.page + ")";
    f.description = ToUtf8(engines::DescribeLayoutFailure(error));
    f.detail = engines::LayoutFailureDetail(error);
    // The engine knows which page it read; a fetch for a later step may have come since.
    if (!layout->url().empty()) {
      f.url = ToUtf8(layout->url());
      // Searched from the newest fetch back, so an address fetched twice gives the status of its
      // latest answer. An address the window never recorded gives 0.
      const auto same = std::find_if(w.fetches.rbegin(), w.fetches.rend(),
                                     [&f](const CheckFetch& c) { return c.url == f.url; });
      f.status = same != w.fetches.rend() ? same->status : 0;
    }
  } else if (dynamic_cast<const ModPub::CutError*>(&error) != nullptr) {
    // This error fills in no engine, page or step. The empty step matters later: failureText uses
    // it to tell a plain message from one with layout details.
    f.kind = "layout";
  } else {
    f.kind = "error";
  }
  // A site that answers with an error page fails the cut; the status says more.
  if (f.status >= 400) f.kind = "HTTP " + std::to_string(f.status);
  return f;
}

// Collects the steps in the order they are run or skipped. Later steps ask it by name how an
// earlier one ended, so the names must be unique within a report.
struct Runner {
  CheckReport report;

  // A step that was never filed counts as failed, and so does a skipped one; only Ok lets the next
  // step go on.
  bool failed(std::string_view name) const {
    const CheckStep* s = report.step(name);
    return s == nullptr || s->status != StepStatus::Ok;
  }

  void skip(std::string_view name, std::string reason) {
    CheckStep s;
    s.name = std::string(name);
    s.status = StepStatus::Skip;
    s.reason = std::move(reason);
    report.steps.push_back(std::move(s));
  }

  // Runs one engine operation on w; what it did is read back by conclude.
  CheckStep& run(std::string_view name, RecordingWindow& w, const std::function<void()>& op,
                 const std::function<void(CheckStep&)>& conclude) {
    CheckStep s;
    s.name = std::string(name);
    // The window is shared by the steps of one engine and its records only grow during a run, so
    // these two sizes mark where this step's own records begin. With 2 fetches before and 5 after,
    // the step gets the last 3.
    const std::size_t fetchesBefore = w.fetches.size();
    const std::size_t messagesBefore = w.messages.size();
    const Clock::time_point start = Clock::now();
    try {
      op();
      s.status = StepStatus::Ok;
    } catch (const std::exception& e) {
      // The exception ends here, so one broken step does not stop the check and the other engine
      // still gets its turn.
      s.status = StepStatus::Fail;
      s.failure = describe(e, w);
    }
    s.seconds = secondsSince(start);
    s.fetches.assign(w.fetches.begin() + static_cast<long>(fetchesBefore), w.fetches.end());
    // Only the first message of the step is kept. It is set before conclude runs, so conclude may
    // replace it with something more telling.
    if (w.messages.size() > messagesBefore) s.found = ToUtf8(w.messages[messagesBefore]);
    // Called after a failure too, with the status already set, and before the step is filed;
    // conclude may still turn an Ok step into a failed one.
    conclude(s);
    report.steps.push_back(std::move(s));
    // The reference points into the steps vector, so the next run or skip may leave it dangling.
    return report.steps.back();
  }
};

void countInto(CheckStep& s, int count, std::string unit) {
  s.count = count;
  s.unit = std::move(unit);
}

// Search, carrying sites and catalogue of one engine, each on what the step before found.
void runEngine(Runner& r, const std::u16string& title, std::string_view searchStep,
               std::string_view sitesStep, std::string_view catalogueStep,
               const std::function<void(RecordingWindow&)>& search,
               const std::function<void(RecordingWindow&)>& lookup,
               const std::function<void(RecordingWindow&)>& open) {
  RecordingWindow w;
  w.search = title;
  r.run(
      searchStep, w, [&] { search(w); },
      [&](CheckStep& s) { countInto(s, w.list1.count(), "titles"); });
  if (r.failed(searchStep)) {
    r.skip(sitesStep, "the search failed");
    r.skip(catalogueStep, "the search failed");
    return;
  }
  // An empty list is a valid answer, not a failure: the search stays ok and the two steps behind
  // it are skipped.
  if (w.list1.count() == 0) {
    r.skip(sitesStep, "no title found");
    r.skip(catalogueStep, "no title found");
    return;
  }

  // Stands for the user's click. Without a selection the list's selectedText() is empty and the
  // lookup would have no title to work on.
  w.list1.select(0);
  r.run(
      sitesStep, w, [&] { lookup(w); },
      [&](CheckStep& s) { countInto(s, w.list2.count(), "sites"); });
  if (r.failed(sitesStep)) {
    r.skip(catalogueStep, "the lookup failed");
    return;
  }
  if (w.list2.count() == 0) {
    r.skip(catalogueStep, "no carrying site found");
    return;
  }

  w.list2.select(0);
  w.messages.clear();
  r.run(
      catalogueStep, w, [&] { open(w); },
      [&](CheckStep& s) {
        // The address handed to the pane wins over a message as the thing found; the last one
        // counts if there were several.
        if (!w.navigated.empty()) {
          s.found = ToUtf8(w.navigated.back());
        } else if (s.status == StepStatus::Ok) {
          // The opening gave up without an address for the pane.
          s.status = StepStatus::Fail;
          // No exception was thrown in this case, so describe never ran and the failure has to be
          // filled in by hand.
          s.failure.kind = "no address";
          s.failure.message = "the first site's entry gave no catalogue address";
          if (!s.fetches.empty()) s.failure.url = s.fetches.back().url;
        }
      });
}

}  // namespace

// The hot list goes first because its first title may become the query. Its failure ends nothing:
// no titles then means the given title or the fixed one is used, and both engines still run.
CheckReport RunChecks(const std::u16string& title) {
  Runner r;
  r.report.endpoints = endpoints();
  r.report.ignoredSettings = ModPub::settings::ignored();
  const Clock::time_point start = Clock::now();

  RecordingWindow hot;
  r.run(
      kStepHotList, hot, [&] { engines::GetHotBook(hot); },
      [&](CheckStep& s) {
        countInto(s, static_cast<int>(hot.hotTitles.size()), "titles");
        if (!hot.hotTitles.empty()) s.found = "first: " + ToUtf8(hot.hotTitles.front());
      });

  // A first hot title that is empty text is passed over as well, since an empty query would test
  // nothing.
  const bool hotTitle = !hot.hotTitles.empty() && !hot.hotTitles.front().empty();
  const std::u16string query = !title.empty() ? title
                               : hotTitle     ? hot.hotTitles.front()
                                              : std::u16string(kCheckFallbackTitle);
  r.report.titleSource = !title.empty() ? "argument" : hotTitle ? "hot list" : "fixed";
  r.report.title = ToUtf8(query);

  runEngine(
      r, query, kStepSoShuSearch, kStepSoShuSites, kStepSoShuCatalogue,
      [](RecordingWindow& w) { engines::GetBNameSoShu(w); },
      [](RecordingWindow& w) { engines::BNameClick_SoShu(w); },
      [](RecordingWindow& w) { engines::LoadWed_SoShu(w); });
  runEngine(
      r, query, kStepSoDuSearch, kStepSoDuSites, kStepSoDuCatalogue,
      [](RecordingWindow& w) { engines::GetBookName_SoDu(w); },
      [](RecordingWindow& w) { engines::BNameClick_SoDu(w); },
      [](RecordingWindow& w) { engines::LoadWed_SoDu(w); });

  r.report.seconds = secondsSince(start);
  // The report is a member of a local, which a plain return would copy; the move hands over its
  // vectors.
  return std::move(r.report);
}

int RunCheck(const std::u16string& title, bool json, std::ostream& out) {
  const CheckReport report = RunChecks(title);
  PrintCheckReport(out, report, json);
  return report.exitStatus();
}

int RunCheck(const std::u16string& title, bool json) { return RunCheck(title, json, std::cout); }

}  // namespace app

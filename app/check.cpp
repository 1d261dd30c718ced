// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/check.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "app/toolkit.h"
#include "engines/failure.h"
#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using ModPub::FetchFailure;
using ModPub::ToUtf8;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* fetchFailureName(FetchFailure kind) {
  switch (kind) {
    case FetchFailure::Unreachable:
      return "unreachable";
    case FetchFailure::NoAnswer:
      return "no answer";
    case FetchFailure::TooLarge:
      return "too large";
    case FetchFailure::RedirectRefused:
      return "redirect refused";
    case FetchFailure::CutShort:
      return "cut short";
    case FetchFailure::NotFetchable:
      return "not fetchable";
    case FetchFailure::Cancelled:
      return "cancelled";
  }
  return "unreachable";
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
  return "layout changed";
}

// The failure of a step as the report tells it. The page a layout failure happened on is
// the last one fetched: every engine cuts the page it has just fetched.
CheckFailure describe(const std::exception& error, const RecordingWindow& w) {
  CheckFailure f;
  f.message = error.what();
  const CheckFetch* last = w.fetches.empty() ? nullptr : &w.fetches.back();
  if (last != nullptr) {
    f.url = last->url;
    f.status = last->status;
  }
  if (const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&error)) {
    f.kind = fetchFailureName(fetch->kind());
    f.fetch = fetch->kind();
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
      const auto same = std::find_if(w.fetches.rbegin(), w.fetches.rend(),
                                     [&f](const CheckFetch& c) { return c.url == f.url; });
      f.status = same != w.fetches.rend() ? same->status : 0;
    }
  } else if (dynamic_cast<const ModPub::CutError*>(&error) != nullptr) {
    f.kind = "layout";
  } else {
    f.kind = "error";
  }
  // A site that answers with an error page fails the cut; the status says more.
  if (f.status >= 400) f.kind = "HTTP " + std::to_string(f.status);
  return f;
}

struct Runner {
  CheckReport report;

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
    const std::size_t fetchesBefore = w.fetches.size();
    const std::size_t messagesBefore = w.messages.size();
    const Clock::time_point start = Clock::now();
    try {
      op();
      s.status = StepStatus::Ok;
    } catch (const std::exception& e) {
      s.status = StepStatus::Fail;
      s.failure = describe(e, w);
    }
    s.seconds = secondsSince(start);
    s.fetches.assign(w.fetches.begin() + static_cast<long>(fetchesBefore), w.fetches.end());
    if (w.messages.size() > messagesBefore) s.found = ToUtf8(w.messages[messagesBefore]);
    conclude(s);
    report.steps.push_back(std::move(s));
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
  if (w.list1.count() == 0) {
    r.skip(sitesStep, "no title found");
    r.skip(catalogueStep, "no title found");
    return;
  }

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
        if (!w.navigated.empty()) {
          s.found = ToUtf8(w.navigated.back());
        } else if (s.status == StepStatus::Ok) {
          // The opening gave up without an address for the pane.
          s.status = StepStatus::Fail;
          s.failure.kind = "no address";
          s.failure.message = "the first site's entry gave no catalogue address";
          if (!s.fetches.empty()) s.failure.url = s.fetches.back().url;
        }
      });
}

// ---- output ----------------------------------------------------------------------------

const char* statusWord(StepStatus s) {
  switch (s) {
    case StepStatus::Ok:
      return "ok";
    case StepStatus::Fail:
      return "FAIL";
    case StepStatus::Skip:
      return "skip";
  }
  return "skip";
}

// Columns on a terminal, East Asian wide characters taking two.
std::size_t displayWidth(std::string_view utf8) {
  std::size_t width = 0;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++width;
      ++p;
      continue;
    }
    width += g_unichar_iswide(c) ? 2 : 1;
    p = g_utf8_next_char(p);
  }
  return width;
}

std::string padded(std::string text, std::size_t width) {
  const std::size_t w = displayWidth(text);
  text.append(w < width ? width - w : 1, ' ');
  return text;
}

std::string countText(const CheckStep& s) {
  std::string unit = s.unit;
  if (s.count == 1 && !unit.empty() && unit.back() == 's') unit.pop_back();
  return std::to_string(s.count) + " " + unit;
}

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  return buffer;
}

// "layout: ..." for what the engines could not read; a fetch failure or an error status
// first, the engines' words after it.
std::string failureText(const CheckFailure& f) {
  if (f.kind == "layout" || f.kind == "error" || f.kind == "no address") {
    return f.kind + ": " + f.message;
  }
  if (!f.step.empty()) return f.kind + ", layout: " + f.message;
  return f.kind + " (" + f.message + ")";
}

// The page a step is known by: the first it fetched, or the failing one.
std::string stepUrl(const CheckStep& s) {
  if (s.status == StepStatus::Fail && !s.failure.url.empty()) return s.failure.url;
  return s.fetches.empty() ? std::string() : s.fetches.front().url;
}

void printText(std::ostream& out, const CheckReport& report) {
  out << "title  " << report.title << "  (" << report.titleSource << ")\n";
  int ok = 0, fail = 0, skipped = 0;
  for (const CheckStep& s : report.steps) {
    std::string line = padded(statusWord(s.status), 6) + padded(s.name, 17);
    if (s.status == StepStatus::Skip) {
      line += s.reason;
      ++skipped;
    } else {
      std::string what;
      if (s.status == StepStatus::Fail) {
        what = failureText(s.failure);
        ++fail;
      } else {
        if (s.count >= 0) what = countText(s);
        if (!s.found.empty()) what += (what.empty() ? "" : "  ") + s.found;
        if (s.fetches.size() > 1) what += "  (" + std::to_string(s.fetches.size()) + " pages)";
        ++ok;
      }
      line += padded(what, 28) + padded(secondsText(s.seconds), 8) + stepUrl(s);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
  out << (fail == 0 ? "passed" : "FAILED") << ": " << ok << " ok, " << fail << " failed, "
      << skipped << " skipped  " << secondsText(report.seconds) << '\n';
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  return buffer;
}

void printJson(std::ostream& out, const CheckReport& report) {
  int ok = 0, fail = 0, skipped = 0;
  for (const CheckStep& s : report.steps) {
    (s.status == StepStatus::Ok ? ok : s.status == StepStatus::Fail ? fail : skipped) += 1;
  }
  out << "{\"status\":" << jsonString(report.passed() ? "ok" : "fail")
      << ",\"title\":" << jsonString(report.title)
      << ",\"titleSource\":" << jsonString(report.titleSource)
      << ",\"seconds\":" << jsonNumber(report.seconds)
      << ",\"endpoints\":{\"SoShuBase\":" << jsonString(ToUtf8(report.endpoints.SoShuBase))
      << ",\"SoDuSearchBase\":" << jsonString(ToUtf8(report.endpoints.SoDuSearchBase))
      << ",\"SoDuCatalogueLinkPrefix\":"
      << jsonString(ToUtf8(report.endpoints.SoDuCatalogueLinkPrefix))
      << ",\"HotListBase\":" << jsonString(ToUtf8(report.endpoints.HotListBase))
      << "},\"counts\":{\"steps\":" << report.steps.size() << ",\"ok\":" << ok
      << ",\"failed\":" << fail << ",\"skipped\":" << skipped << "},\"steps\":[";
  for (std::size_t i = 0; i < report.steps.size(); ++i) {
    const CheckStep& s = report.steps[i];
    out << (i == 0 ? "" : ",") << "{\"name\":" << jsonString(s.name) << ",\"status\":"
        << jsonString(s.status == StepStatus::Fail ? "fail" : statusWord(s.status));
    if (s.status == StepStatus::Skip) {
      out << ",\"reason\":" << jsonString(s.reason) << "}";
      continue;
    }
    out << ",\"seconds\":" << jsonNumber(s.seconds);
    if (s.count >= 0) out << ",\"count\":" << s.count << ",\"unit\":" << jsonString(s.unit);
    if (!s.found.empty()) out << ",\"found\":" << jsonString(s.found);
    out << ",\"url\":" << jsonString(stepUrl(s)) << ",\"fetches\":[";
    for (std::size_t k = 0; k < s.fetches.size(); ++k) {
      const CheckFetch& f = s.fetches[k];
      out << (k == 0 ? "" : ",") << "{\"url\":" << jsonString(f.url) << ",\"status\":" << f.status
          << ",\"seconds\":" << jsonNumber(f.seconds) << ",\"chars\":" << f.chars;
      if (!f.failure.empty()) out << ",\"failure\":" << jsonString(f.failure);
      out << "}";
    }
    out << "]";
    if (s.status == StepStatus::Fail) {
      const CheckFailure& f = s.failure;
      out << ",\"failure\":{\"kind\":" << jsonString(f.kind)
          << ",\"message\":" << jsonString(f.message) << ",\"url\":" << jsonString(f.url)
          << ",\"status\":" << f.status;
      if (!f.engine.empty()) out << ",\"engine\":" << jsonString(f.engine);
      if (!f.page.empty()) out << ",\"page\":" << jsonString(f.page);
      if (!f.step.empty()) out << ",\"step\":" << jsonString(f.step);
      if (!f.marker.empty()) out << ",\"marker\":" << jsonString(f.marker);
      if (!f.fault.empty()) out << ",\"fault\":" << jsonString(f.fault);
      if (!f.description.empty()) out << ",\"description\":" << jsonString(f.description);
      if (!f.detail.empty()) out << ",\"detail\":" << jsonString(f.detail);
      out << "}";
    }
    out << "}";
  }
  out << "]}\n";
}

}  // namespace

// ---- the recording window ---------------------------------------------------------------

void RecordedList::clear() {
  items_.clear();
  selected_ = -1;
}

void RecordedList::addItem(std::u16string text) { items_.push_back(std::move(text)); }

int RecordedList::count() const { return static_cast<int>(items_.size()); }

std::u16string RecordedList::item(int index) const {
  return items_.at(static_cast<std::size_t>(index));
}

std::u16string RecordedList::selectedText() const {
  if (selected_ < 0 || selected_ >= count()) return {};
  return items_[static_cast<std::size_t>(selected_)];
}

std::u16string RecordingWindow::mainCaption() const { return u"Talvenor"; }

void RecordingWindow::showInfo(std::u16string_view text, std::u16string_view) {
  messages.emplace_back(text);
}

void RecordingWindow::pumpEvents() { tk::pumpPendingEvents(); }

std::u16string RecordingWindow::fetchPage(std::u16string_view url) {
  CheckFetch f;
  f.url = ToUtf8(url);
  const Clock::time_point start = Clock::now();
  try {
    ModPub::Page page = ModPub::FetchPage(url);
    f.seconds = secondsSince(start);
    f.status = page.status;
    f.chars = page.text.size();
    fetches.push_back(std::move(f));
    return std::move(page.text);
  } catch (const ModPub::FetchError& e) {
    f.seconds = secondsSince(start);
    f.failure = fetchFailureName(e.kind());
    fetches.push_back(std::move(f));
    throw;
  }
}

void RecordingWindow::navigatePane(std::u16string_view url) {
  // The same refusal as the reading pane's.
  if (!ModPub::IsWebAddress(url)) {
    throw std::invalid_argument("not an http or https address: " + ToUtf8(url));
  }
  navigated.emplace_back(url);
}

// ---- the check ----------------------------------------------------------------------------

bool CheckReport::passed() const {
  return std::none_of(steps.begin(), steps.end(),
                      [](const CheckStep& s) { return s.status == StepStatus::Fail; });
}

const CheckStep* CheckReport::step(std::string_view name) const {
  for (const CheckStep& s : steps) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

CheckReport RunChecks(const std::u16string& title) {
  Runner r;
  r.report.endpoints = endpoints();
  const Clock::time_point start = Clock::now();

  RecordingWindow hot;
  r.run(
      kStepHotList, hot, [&] { engines::GetHotBook(hot); },
      [&](CheckStep& s) {
        countInto(s, static_cast<int>(hot.hotTitles.size()), "titles");
        if (!hot.hotTitles.empty()) s.found = "first: " + ToUtf8(hot.hotTitles.front());
      });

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
  return std::move(r.report);
}

void PrintCheckReport(std::ostream& out, const CheckReport& report, bool json) {
  if (json) {
    printJson(out, report);
  } else {
    printText(out, report);
  }
  out.flush();
}

int RunCheck(const std::u16string& title, bool json, std::ostream& out) {
  const CheckReport report = RunChecks(title);
  PrintCheckReport(out, report, json);
  return report.exitStatus();
}

int RunCheck(const std::u16string& title, bool json) { return RunCheck(title, json, std::cout); }

}  // namespace app

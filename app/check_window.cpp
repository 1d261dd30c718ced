// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/check_window.h"

#include <chrono>
#include <stdexcept>

#include "app/toolkit.h"
#include "web/text.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;
using ModPub::FetchFailure;
using ModPub::ToUtf8;

// Stands in for the window while the engines work: lists live in memory, messages and pane
// addresses are appended to vectors, and pages are really fetched, with each outcome noted. The
// engines fill and read the lists through RecordedList, whose selection the caller sets between
// steps. RecordingWindow::fetchPage records a page or a fetch failure before control goes back to
// the engine, so whoever catches the error finds that fetch last in the records.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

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
    case FetchFailure::ConnectionBroken:
      return "connection broken";
    case FetchFailure::Malformed:
      return "malformed reply";
  }
  // For a value outside the cases above, as the switch has no default.
  return "unreachable";
}

void RecordedList::clear() {
  items_.clear();
  // The old index would point at an unrelated entry once the list is filled again.
  selected_ = -1;
}

void RecordedList::addItem(std::u16string text) { items_.push_back(std::move(text)); }

int RecordedList::count() const { return static_cast<int>(items_.size()); }

std::u16string RecordedList::item(int index) const {
  // Throws std::out_of_range for a bad index; a negative one turns into a huge unsigned number and
  // is caught the same way.
  return items_.at(static_cast<std::size_t>(index));
}

std::u16string RecordedList::selectedText() const {
  // No selection, or one past the end, gives empty text instead of an exception, unlike item().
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
    // Has to be read before the text is moved out in the return below.
    f.chars = page.text.size();
    fetches.push_back(std::move(f));
    return std::move(page.text);
  } catch (const ModPub::FetchError& e) {
    f.seconds = secondsSince(start);
    f.failure = fetchFailureName(e.kind());
    // The failed fetch is filed with its time and kind, while status and chars keep their 0.
    // Rethrowing lets the engine's step end as it would in the real window.
    fetches.push_back(std::move(f));
    throw;
  }
}

void RecordingWindow::navigatePane(std::u16string_view url) {
  // The same refusal as the reading pane's.
  if (!ModPub::IsWebAddress(url)) {
    // The check files this under the kind "error", or under the HTTP status if the last page came
    // with 400 or more.
    throw std::invalid_argument("not an http or https address: " + ToUtf8(url));
  }
  navigated.emplace_back(url);
}

}  // namespace app

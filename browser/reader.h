// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The reader view of one pane: the chapter's title and text alone, shown by the reader script
// that browser/styles.h adds to every page.

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace browser {

// The script world the reader view's scripts run in.
inline constexpr char kReaderWorld[] = "talvenor-reader";

// What a toggle of the reader view did.
enum class ReaderResult { Shown, Restored, NoArticle, Failed };
// Shows the page in the reader view, or the original page when the reader view is on.
// done gets the result and, for NoArticle and Failed, a reason.
void toggleReader(WebKitWebView* view, std::function<void(ReaderResult, std::string)> done);

// Following the page's own chapter links: 下一章, 上一章 (and their kin), the catalogue.
enum class ReaderTurn { Next, Previous, Catalogue };
struct TurnAnswer {
  enum Kind {
    Turned,        // shown inside the reader view (from the chapter fetched ahead when ready)
    Open,          // the reader view is off: the pane is to open detail as any link
    OpenInReader,  // the pane is to open detail and show it in the reader view
    NoLink,        // the page has no such link; detail says so
    Failed,        // detail says why
  } kind = Failed;
  std::string detail;
};
// Asks the reader script to follow the link; done gets what it did or what is left to do.
void turnReader(WebKitWebView* view, ReaderTurn turn, std::function<void(TurnAnswer)> done);

// One step back (-1) or forward (1) among the reader view's own history entries; done gets
// whether the view took the step (false: the step is not among them, the pane's to take).
void stepReader(WebKitWebView* view, int delta, std::function<void(bool stepped)> done);

}  // namespace browser

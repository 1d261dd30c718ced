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

}  // namespace browser

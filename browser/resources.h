// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Files the program carries inside itself (the GResource bundle), and the reader view's
// scripts that every pane's content manager holds.

#include <glib.h>

#include <functional>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace browser {

// The resource's bytes (the caller unrefs), or null with a line on stderr when missing.
GBytes* resourceBytes(const char* path);
// The resource as text, "" when missing.
std::string resourceText(const char* path);

// Readability and the reader view's own script, in a script world of their own so that the
// page's scripts neither see nor disturb them.
void addReaderScripts(WebKitUserContentManager* manager);
inline constexpr char kReaderWorld[] = "talvenor-reader";

// What a toggle of the reader view did.
enum class ReaderResult { Shown, Restored, NoArticle, Failed };
// Shows the page in the reader view, or the original page when the reader view is on.
// done gets the result and, for NoArticle and Failed, a reason.
void toggleReader(WebKitWebView* view, std::function<void(ReaderResult, std::string)> done);

}  // namespace browser

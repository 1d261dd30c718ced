// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the shared content manager adds to every page: the night-mode style sheet and the
// reader view's scripts.

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace browser {

// Dark background and light text on every page of every pane; off unless turned on.
void setNightMode(bool on);
bool nightMode();

// Readability and the reader view's own script, in a script world of their own so that the
// page's scripts neither see nor disturb them.
void addReaderScripts(WebKitUserContentManager* manager);

}  // namespace browser

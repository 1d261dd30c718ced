// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What every reading pane of the process shares: one ephemeral network session (nothing is
// written to the user's cache or data folders), one content manager with the ad-blocking
// filters, the night-mode style sheet and the reader-view scripts, and the settings that
// switch them.

#include <functional>
#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace browser {

// Created on first use; kept for the life of the process.
WebKitNetworkSession* networkSession();
WebKitUserContentManager* contentManager();

// The user agent WebKit's own settings give a view, e.g. for page fetches that should look
// like the pane's.
std::string defaultUserAgent();

// Ad blocking, on unless turned off. Turning it off removes the filters from every pane at
// once; turning it on adds them back (compiling them first when they never were).
void setContentBlocking(bool on);
bool contentBlocking();

// Dark background and light text on every page of every pane; off unless turned on.
void setNightMode(bool on);
bool nightMode();

// The user's own rules: $XDG_CONFIG_HOME/talvenor/blocklist.json.
std::string defaultUserRulesPath();
// Where compiled filters are kept: $XDG_RUNTIME_DIR/talvenor/filters, or a folder of this
// user's under the temporary folder when there is no runtime folder.
std::string filterStorePath();

// Compiles the shipped rules and those in userRulesPath (when the file exists) in the
// background and adds them to the panes as each is ready. Rules that do not compile are
// reported on stderr with their file and the error, and left out. Called by the first pane
// from an idle callback when nothing called it before; a later call compiles again.
void startContentFilters(const std::string& userRulesPath = defaultUserRulesPath());
// What a pane calls when it is made: starts the filters from an idle callback, once, unless
// blocking is off or they were started already.
void startContentFiltersSoon();
// True once every rule list of the last start has been compiled or rejected.
bool contentFiltersSettled();
// Filters in use now (0, 1 or 2).
int contentFiltersActive();
// Runs once the rule lists of the last start have settled (at once when they have).
void whenContentFiltersSettled(std::function<void()> done);

// Milliseconds the last start took to compile (or load) the shipped rules, -1 before.
double shippedRulesCompileMs();

}  // namespace browser

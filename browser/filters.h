// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The ad-blocking content filters of the shared content manager: the shipped rules and the
// user's own, compiled into a store of their own and loaded from it when unchanged.

#include <string>

namespace browser {

// Ad blocking, on unless turned off. Turning it off removes the filters from every pane at
// once; turning it on adds them back (compiling them first when they never were).
void setContentBlocking(bool on);
bool contentBlocking();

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

// Milliseconds the last start took to compile (or load) the shipped rules, -1 before.
double shippedRulesCompileMs();

}  // namespace browser

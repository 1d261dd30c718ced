// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The ad-blocking content filters of the shared content manager: the shipped rules and the
// user's own, compiled into a store of their own and loaded from it when unchanged.

#include <string>
#include <vector>

namespace browser {

// Ad blocking, on unless turned off. Turning it off removes the filters from every pane at
// once; turning it on adds them back (compiling them first when they never were).
void setContentBlocking(bool on);
bool contentBlocking();

// The user's own rules: $XDG_CONFIG_HOME/talvenor/blocklist.json.
std::string defaultUserRulesPath();
// Where compiled filters are kept: filters in the tool's private folder
// (ModPub::privateFolder()), checked to be the user's own; empty when there is none, and then
// nothing is compiled.
std::string filterStorePath();

// The shipped rule lists, as resource paths: this project's own (ad boxes, slots of novel
// sites and what the maintained lists miss), then the maintained lists converted at build
// time (the Chinese filter, the ad-network and tracker hosts of the base and tracking ones).
std::vector<std::string> shippedRuleLists();
inline constexpr char kOwnRules[] = "/app/talvenor/blocklist.json";

// Compiles the shipped lists and the rules in userRulesPath (when the file exists) in the
// background, each as a filter of its own, and adds them to the panes as each is ready. Rules
// that do not compile are reported on stderr with their file and the error, and left out.
// Called by the first pane from an idle callback when nothing called it before; a later call
// compiles again.
void startContentFilters(const std::string& userRulesPath = defaultUserRulesPath(),
                         const std::vector<std::string>& shipped = shippedRuleLists());
// What a pane calls when it is made: starts the filters from an idle callback, once, unless
// blocking is off or they were started already.
void startContentFiltersSoon();
// True once every rule list of the last start has been compiled or rejected.
bool contentFiltersSettled();
// Filters in use now: one per shipped list and one for the user's rules, 0 with blocking off.
int contentFiltersActive();

// Milliseconds the last start took to compile (or load) every shipped list, -1 before.
double shippedRulesCompileMs();

}  // namespace browser

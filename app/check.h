// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// talvenor --check: the hot list, a title search on each engine, the carrying sites of the
// first result and the first site's catalogue address, with the configured endpoints and the
// same engine code as the window, but no display and no window: a window that records what
// the engines do instead of drawing it. Tells which step of which engine still works.

#include <ostream>
#include <string>
#include <string_view>

#include "app/check_report.h"
#include "app/check_window.h"

namespace app {

// The steps in the order they run, as printed.
inline constexpr std::string_view kStepHotList = "hot list";
inline constexpr std::string_view kStepSoShuSearch = "SoShu search";
inline constexpr std::string_view kStepSoShuSites = "SoShu sites";
inline constexpr std::string_view kStepSoShuCatalogue = "SoShu catalogue";
inline constexpr std::string_view kStepSoDuSearch = "SoDu search";
inline constexpr std::string_view kStepSoDuSites = "SoDu sites";
inline constexpr std::string_view kStepSoDuCatalogue = "SoDu catalogue";

// Searched for when no title is given and the hot list yields none.
inline constexpr std::u16string_view kCheckFallbackTitle = u"剑";

// Runs every step; an empty title takes the first hot title, or the fixed one.
CheckReport RunChecks(const std::u16string& title);

// The check as the command line runs it: 0 when every step passed, 1 when one failed.
int RunCheck(const std::u16string& title, bool json, std::ostream& out);
int RunCheck(const std::u16string& title, bool json);

}  // namespace app

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <string_view>

#include "engines/parsed.h"
#include "engines/window_ops.h"

namespace engines {

// The titles of the portal's top list page: up to fifteen, in page order, and the failure
// that stopped the reading, if any.
Parsed ParseHotList(std::u16string_view page);

// GetHotBook: fills the window's hot list LV from the portal's top list (HotListBase); the
// titles before a failure stay, then the failure is raised. The page (or its failure) is
// kept for the pop-ups' loads.
void GetHotBook(EngineWindow& w);

// A pop-up's GetHotBook: its own titles, read from the page fetched last when that is younger
// than kHotListKept (or being fetched again right now), so that a storm of pop-ups costs the
// portal at most one request; an older page is fetched again, once. A fetch that failed
// within that time fails this load too, without asking again.
void GetHotBookReusing(EngineWindow& w);
inline constexpr std::chrono::seconds kHotListKept{60};

// For tests: the kept page as if it had been fetched this much earlier, or forgotten.
void AgeKeptHotList(std::chrono::seconds by);
void ForgetKeptHotList();

}  // namespace engines

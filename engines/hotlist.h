// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string_view>

#include "engines/parsed.h"
#include "engines/window_ops.h"

namespace engines {

// The titles of the portal's top list page: up to fifteen, in page order, and the failure
// that stopped the reading, if any.
Parsed ParseHotList(std::u16string_view page);

// GetHotBook: fills the window's hot list LV from the portal's top list (HotListBase); the
// titles before a failure stay, then the failure is raised.
void GetHotBook(EngineWindow& w);

}  // namespace engines

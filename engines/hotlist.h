#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engines/window_ops.h"

namespace engines {

// Adds up to fifteen titles of the portal's top list, one at a time, so the titles added
// before a failure stay. Throws ModPub::CutError on a page without the expected layout.
void ListHotTitles(std::u16string_view page, const std::function<void(std::u16string)>& add);

// Fetches the top list from HotListBase and fills the window's hot list.
void GetHotBook(EngineWindow& w);

}  // namespace engines

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Broken layouts of the sample sites, one per step the engines read, so the demo and the
// tests can show how each failure is reported. A break rewrites the page after it has been
// rendered, so the pages themselves stay the intact layouts.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sample_sites/pages.h"

namespace sample {

struct LayoutBreak {
  std::string_view name;  // as given to --break
  std::string_view what;  // one line for the usage text
};

// Every break, in the order the steps run.
const std::vector<LayoutBreak>& layoutBreaks();
bool isLayoutBreak(std::string_view name);

using BreakSet = std::set<std::string, std::less<>>;

// The path to render for a request: a break that moved a page answers under its new path.
std::string breakRequestPath(const BreakSet& active, std::string_view path);

// Applies the active breaks that concern the page at path (letter case ignored) to page.
void applyBreaks(const BreakSet& active, std::string_view path, Page& page);

}  // namespace sample

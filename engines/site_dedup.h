// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The duplicate test of a SoDu site lookup: a site is not listed when its name occurs
// anywhere in an entry already listed (label, TAB and link alike, letter case ignored as the
// text comparison ignores it), the entries this page adds before it included. Asking every
// entry in turn costs the product of names and entries; here every entry is read once.

#include <string>
#include <vector>

namespace engines {

// One site as a page gives it: the name the duplicate test looks for, and the entry it adds.
struct FoundSite {
  std::u16string name;
  std::u16string entry;
};

// The entries of sites, in order, that the duplicate test keeps when listed already holds the
// entries given: exactly what ModPub::Contains(entry, name) over every entry listed before a
// site decides (an empty name is kept only while nothing is listed).
std::vector<std::u16string> KeepUnlistedSites(const std::vector<std::u16string>& listed,
                                              std::vector<FoundSite> sites);

}  // namespace engines

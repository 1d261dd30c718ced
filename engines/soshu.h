#pragma once

#include <string>

#include "engines/window_ops.h"

namespace engines {

// Title search: wait panel, fetch, no-result message or the result block listed.
void GetBNameSoShu(EngineWindow& w);
// Lists one entry (title, TAB, link) per book record of the block between the markers.
void GetBookName_SoShu(ListTarget& list1, std::u16string ResText, std::u16string StrStart,
                       std::u16string StrEnd);

// Carrying sites of the selected title.
void BNameClick_SoShu(EngineWindow& w);
// The site block of a book page as entries (name, TAB, directory id). Returns false when
// the block has three pieces or fewer, which means no carrying site.
bool ListSoShuSites(ListTarget& list2, std::u16string_view page);

// Catalogue opening of the selected site.
void LoadWed_SoShu(EngineWindow& w);
// The catalogue address of a directory page.
std::u16string SoShuCatalogueAddress(std::u16string_view directoryPage);

}  // namespace engines

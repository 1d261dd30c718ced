// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

#include "engines/parsed.h"
#include "engines/window_ops.h"

namespace engines {

// GetBNameSoShu: the SoShu title search. Shows the wait panel PicSo, fetches the result page,
// shows the no-result message or lists the result block in List1.
void GetBNameSoShu(EngineWindow& w);
// GetBookName_SoShu: parses the result block between StrStart and StrEnd of the page ResText
// into entries (title, TAB, link), one per book record. Parsing only: no fetch, no list.
Parsed GetBookName_SoShu(std::u16string_view ResText, std::u16string_view StrStart,
                         std::u16string_view StrEnd);

// BNameClick_SoShu: the carrying-site lookup of the title selected in List1: sets BookName,
// fetches the book page and lists its sites in List2.
void BNameClick_SoShu(EngineWindow& w);
// The site block of a book page as entries (name, TAB, directory id). A block of three
// pieces or fewer counts as carrying no site.
SitesParsed ParseSoShuSites(std::u16string_view page);

// LoadWed_SoShu: opens the site selected in List2: sets WebName, fetches the site's
// directory page and hands its catalogue address to the pane.
void LoadWed_SoShu(EngineWindow& w);
// The catalogue address of a directory page.
std::u16string SoShuCatalogueAddress(std::u16string_view directoryPage);

}  // namespace engines

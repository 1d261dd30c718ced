// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engines/parsed.h"
#include "engines/window_ops.h"

namespace engines {

// Most pages one title search fetches in paging mode, the first page included.
inline constexpr int kSoDuMaxPages = 200;

// GetBookName_SoDu: the whole SoDu title search, unlike GetBookName_SoShu, which parses one
// block: clears List1, fetches the result page and, in paging mode, every next page, listing
// each page's entries before the next fetch. The next page is not followed when its URL was
// already fetched in this search or the bound is reached.
void GetBookName_SoDu(EngineWindow& w);
// Single-page mode: the entries of one result page.
Parsed ParseSoDuSinglePage(std::u16string_view page);
// True when the paging loop goes on with this page (it has a next page and is not the last).
bool SoDuPageContinues(std::u16string_view page);
// The page id of the active next-page link; throws LayoutError.
std::u16string SoDuNextPageId(std::u16string_view page);
// Paging mode: the entries of the rows of one result page.
Parsed ParseSoDuPagingRows(std::u16string_view page);

// BNameClick_SoDu: the carrying-site lookup of the title selected in List1: sets BookName,
// clears List2 and scans the book page and the continuation pages it names.
void BNameClick_SoDu(EngineWindow& w);
// The sites of one book or continuation page (pageName) as entries (name, TAB, link), leaving
// out every site whose name occurs in an entry of listed or in an entry of this page before
// it (the duplicate test of KeepUnlistedSites). A page with fewer than
// ten "href=" counts as carrying none.
SitesParsed ParseSoDuSites(std::u16string_view page, std::u16string_view prefix,
                           const std::vector<std::u16string>& listed,
                           std::u16string_view pageName = u"书页");
// GetBName_SoDu: fetches the page BUrl and adds the sites not yet in List2; the no-site
// message for a page that carries none, after which the lookup goes on.
void GetBName_SoDu(EngineWindow& w, std::u16string BUrl, std::u16string_view pageName = u"书页");

// LoadWed_SoDu: opens the link of the site selected in List2 in the pane.
void LoadWed_SoDu(EngineWindow& w);

}  // namespace engines

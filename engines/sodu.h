#pragma once

#include <string>
#include <string_view>

#include "engines/window_ops.h"

namespace engines {

// Most pages one title search fetches in paging mode, the first page included.
inline constexpr int kSoDuMaxPages = 200;

// Title search with paging. A page that has a next page is listed; the next page is not
// followed when its URL was already fetched in this search or the bound is reached.
void GetBookName_SoDu(EngineWindow& w);
// Single-page mode over one result page.
void ListSoDuSinglePage(ListTarget& list1, std::u16string_view page);
// True when the paging loop goes on with this page (it has a next page and is not the last).
bool SoDuPageContinues(std::u16string_view page);
// The page id of the active next-page link.
std::u16string SoDuNextPageId(std::u16string_view page);
// The rows of one page in paging mode.
void ListSoDuPagingRows(ListTarget& list1, std::u16string_view page);

// Carrying sites of the selected title, with the continuation pages.
void BNameClick_SoDu(EngineWindow& w);
// Scans one fetched page; adds the sites not yet listed. Returns false for a short page
// (fewer than ten "href="), on which nothing is added.
bool ScanSoDuBookPage(ListTarget& list2, std::u16string_view page, std::u16string_view prefix);
void GetBName_SoDu(EngineWindow& w, std::u16string BUrl);

// Opens the selected site's stored link in the pane.
void LoadWed_SoDu(EngineWindow& w);

}  // namespace engines

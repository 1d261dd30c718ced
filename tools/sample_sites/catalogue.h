// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The sample books and the sites that carry them. All text is UTF-8 and encodable in GBK,
// since some sites serve their pages in GBK.

#include <string_view>
#include <vector>

namespace sample {

struct Site {
  int id;                 // 1..99; part of the SoShu directory ids
  std::string_view slug;  // path segment under /sites/
  std::string_view name;
  bool gbk;  // pages in GBK with the charset only in a <meta>, else UTF-8 named in the header
};

struct Book {
  int id;
  std::string_view title;
  std::string_view author;
  std::string_view category;
  // Ids of the carrying sites, in the order the SoShu book page lists them.
  std::vector<int> sites;
  // Site rows of the SoDu book page (index 0) and its continuation pages; a site may repeat.
  // Empty: one page listing `sites`.
  std::vector<std::vector<int>> soDuPages;
  // Continuation pages (2, 3) that the first SoDu page links to.
  std::vector<int> soDuPageLinks;
};

const std::vector<Site>& sites();
const std::vector<Book>& books();

const Site* siteById(int id);
const Site* siteBySlug(std::string_view slug);
const Book* bookById(int id);
bool carries(const Book& book, int siteId);

// Books whose title contains text (UTF-8, letter case ignored), in catalogue order; when no
// title contains it whole, the books whose title shares a character with it. An empty text
// matches every book.
std::vector<const Book*> booksMatching(std::string_view text);

// The portal's top list in rank order: more rows than the fifteen the tool reads.
struct HotEntry {
  int bookId;
  bool spaced;    // title written with spaces around it
  bool capitals;  // the row's tags written in capitals
};
const std::vector<HotEntry>& hotList();

// Rows of SoDu page `page` (1-based) of a book; empty for a page that does not exist.
std::vector<int> soDuRows(const Book& book, int page);
int soDuPageCount(const Book& book);

// Chapters a site has of a book (1-based numbers up to this count), and their names.
int chapterCount(const Book& book, const Site& site);
std::string_view chapterName(int number);

// A SoShu directory id names one book on one site.
int directoryId(const Book& book, const Site& site);
struct Directory {
  const Book* book = nullptr;
  const Site* site = nullptr;
};
Directory directoryById(int id);  // both null unless the site carries the book

// Results per SoDu search page; more matches than this are paged.
inline constexpr int kSoDuPageSize = 4;

// Queries and books with a part to play in the tests and the demo.
inline constexpr std::string_view kCommonQuery = "之谜";   // ten matches: three SoDu pages
inline constexpr std::string_view kSeveralQuery = "剑客";  // four matches on one page
inline constexpr std::string_view kNoMatchQuery = "不存在的书";
// SoDu answers this query with pages whose next link always names the same page.
inline constexpr std::string_view kSoDuLoopQuery = "轮回";
inline constexpr int kBookWithDuplicateSite = 1;  // SoDu page lists one site twice
inline constexpr int kBookWithContinuations = 2;  // SoDu pages 2 and 3, both linked
inline constexpr int kBookSkippingPage2 = 3;      // first page links page 3 only
inline constexpr int kBookWithOneSite = 16;
inline constexpr int kBookWithoutSites = 20;  // short SoDu page, empty SoShu site block
inline constexpr int kSimplifiedTwin = 22;    // 斗罗大陆
inline constexpr int kTraditionalTwin = 23;   // 鬥羅大陸, the same title in Traditional

}  // namespace sample

// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/sodu.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_fakes.h"
#include "support/names.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {
namespace {

using fakes::FakeWindow;
using Log = std::vector<std::string>;
using Entries = std::vector<std::u16string>;

// The message the lookup must show for a book page with fewer than ten links; it is compared as a
// whole string in the short-page test below.
constexpr std::u16string_view kNoSite = u"没有搜到收录有此书的网站！";
// " 星河 旅人" as typed, leading space kept, each Chinese character as UTF-8 triplets.
constexpr std::u16string_view kSearchUrl =
    u"http://sodu.invalid/searchname.aspx?wd= %E6%98%9F%E6%B2%B3 %E6%97%85%E4%BA%BA";

// Gives the exact address a page must be fetched from, used both to file fake pages in w.pages and
// to check w.fetched. An empty id stands for the first page, which has no paging part; id "2" adds
// "&how=2&pageid=2" to the search address.
std::u16string pageUrl(std::u16string_view id) {
  return id.empty() ? std::u16string(kSearchUrl)
                    : std::u16string(kSearchUrl) + u"&how=2&pageid=" + std::u16string(id);
}

using SoDuEngineTest = fakes::EngineTest;

// ---- Title search, single page ----------------------------------------------------------

// Pieces at "<a": piece 1, the odd pieces and the last two are malformed (no "href"), so
// reading one of them fails the test.
struct SingleCase {
  const char* name;
  // The HTML put between the page's opening and its pager; the text before its first "<a" counts
  // as piece 0.
  std::u16string area;
  Entries entries;
};

// The engine fixture supplies the fake window w, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second ::testing::Test base.
class SoDuSinglePage : public SoDuEngineTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SoDuSinglePage, ListsEvenPiecesBetweenHeaderAndPager) {
  // A row left from an earlier search. The whole list is compared below, so this row would show up
  // if the search did not clear the list.
  w.list1.items = {u"旧书\told"};
  w.pages[pageUrl(u"")] =
      u"<html><table><tr><td>" + GetParam().area + uR"(<p align=center>共1页</p></body></html>)";
  GetBookName_SoDu(w);

  EXPECT_EQ(w.list1.items, GetParam().entries);
  // With no next-page link the search ends after a single fetch.
  EXPECT_EQ(w.fetched, Entries{pageUrl(u"")});
  // The list is emptied before anything else is logged, the fetch included.
  EXPECT_EQ(w.log.front(), "clear1");
}

// With n pieces counted from 0, the even ones from 2 up to n - 3 are listed. Five pieces (0 to 4)
// give piece 2; eight (0 to 7) give 2 and 4, while 丙 in piece 6 is among the last two and is left
// out; four pieces leave no even piece in range. Spaces inside the address and the title survive
// into the entry.
INSTANTIATE_TEST_SUITE_P(
    Areas, SoDuSinglePage,
    ::testing::Values(
        SingleCase{"FewerThanFivePiecesListNothing",
                   uR"(关键字：星河<a>头</a><a href=http://b.invalid/1.html>星河旅人</a><a>尾</a>)",
                   {}},
        SingleCase{
            "FivePiecesListPieceTwo",
            uR"(关键字：星河<a>头</a><a href=http://b.invalid/1.html>星河旅人</a><a>尾</a><a>尾</a>)",
            {u"星河旅人\thttp://b.invalid/1.html"}},
        SingleCase{"EightPiecesListPiecesTwoAndFour",
                   uR"(关键字：星河<a>头</a><a href=http://b.invalid/1.html>甲</a><a>新</a>)"
                   uR"(<a href=http://b.invalid/2.html>乙</a><a>新</a>)"
                   uR"(<a href=http://b.invalid/3.html>丙</a><a>尾</a>)",
                   {u"甲\thttp://b.invalid/1.html", u"乙\thttp://b.invalid/2.html"}},
        SingleCase{"UpperCaseTags",
                   uR"(关键字<A>头</A><A HREF=http://b.invalid/5.html>大写</A><A>尾</A><A>尾</A>)"
                   uR"(<P ALIGN=CENTER>)",
                   {u"大写\thttp://b.invalid/5.html"}},
        SingleCase{
            "SpacesKept",
            uR"(关键字<a>头</a><a href= http://b.invalid/6.html >  星 河  </a><a>尾</a><a>尾</a>)",
            {u"  星 河  \t http://b.invalid/6.html "}}),
    [](const auto& info) { return info.param.name; });

// ---- Title search, paging ---------------------------------------------------------------

std::u16string row(std::u16string_view title) {
  // A book row in the shape the paging parser cuts by position: three "&nbsp;" of six characters
  // and the eight of "<a href=" put 26 characters before the address. Altering this lead-in would
  // move the cut. The title also serves as the file name, so entry() can rebuild the whole result
  // from the title alone.
  return uR"(<tr><td>&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/)" + std::u16string(title) +
         u".html>" + std::u16string(title) + u"</a></td></tr>";
}

// The list entry that row() with the same title must produce: title, tab, address. The two have to
// change together.
std::u16string entry(std::u16string_view title) {
  return std::u16string(title) + u"\thttp://b.invalid/" + std::u16string(title) + u".html";
}

// A pager link to the page with the given id. Exactly two characters, the closing quote and ">",
// stand between the id and the font tag, and the id is cut out by counting back from that tag.
std::u16string nextLink(std::u16string_view id) {
  return uR"(<a href="searchname.aspx?wd=x&how=2&pageid=)" + std::u16string(id) +
         uR"("><font color=blue>下一页</font></a>)";
}

// The next-page words in a plain cell instead of a link, which marks the last page. It takes
// precedence over an active link on the same page, as FirstPageAlreadyLast shows.
constexpr std::u16string_view kLastPager = u"<td>下一页</td>";

// Five heading rows and three footer rows, none of them a valid book row.
std::u16string pagingPage(const std::vector<std::u16string>& titles, std::u16string_view pager) {
  std::u16string page =
      uR"(<html><table><tr><td>关键字：星河</td></tr><tr><th>书名</th></tr><tr><th>作者</th></tr>)"
      uR"(<tr><th>更新</th></tr><tr><th>状态</th></tr>)";
  // Book rows sit between the fixed headings and footers, so an empty list of titles gives a page
  // of eight rows with nothing to list.
  for (const auto& t : titles) page += row(t);
  page += uR"(<tr><td>合计</td></tr><tr><td>页码</td></tr><tr><td>尾)";
  page += u"<p align=center>" + std::u16string(pager) + u"</p></html>";
  return page;
}

struct PagingCase {
  const char* name;
  std::map<std::u16string, std::u16string> pages;  // page id ("" for the first) -> page
  // Ids in the order their pages must be fetched, with "" for the first page; a page fetched twice
  // would appear twice.
  std::vector<std::u16string> fetchedIds;
  // Titles alone, in list order; the test turns each into a full entry with entry().
  std::vector<std::u16string> listed;
};

class SoDuPaging : public SoDuEngineTest, public ::testing::WithParamInterface<PagingCase> {};

// A page's rows are listed only while it still leads on to a next page. In ThreePagesListFirstTwo,
// pages "", 2 and 3 are fetched, but 丁 on page 3 is not listed because that page holds the
// last-page marker.
TEST_P(SoDuPaging, FollowsNextPagesListingAllButTheLast) {
  for (const auto& [id, page] : GetParam().pages) w.pages[pageUrl(id)] = page;
  GetBookName_SoDu(w);

  // The short ids are expanded to addresses here, so the comparison covers the number of fetches,
  // their order and the exact address of each.
  Entries fetched;
  for (const auto& id : GetParam().fetchedIds) fetched.push_back(pageUrl(id));
  EXPECT_EQ(w.fetched, fetched);
  Entries listed;
  for (const auto& t : GetParam().listed) listed.push_back(entry(t));
  EXPECT_EQ(w.list1.items, listed);
}

// Besides the plain chain, these cases pin what ends the loop: the last-page marker in either
// letter case, or a next id that was already fetched. The two endings differ in the list: a page
// with the marker contributes no rows, while a page whose link merely repeats an earlier id does.
INSTANTIATE_TEST_SUITE_P(
    Results, SoDuPaging,
    ::testing::Values(
        PagingCase{"ShortPageListsNothingButIsFollowed",
                   {{u"", pagingPage({}, nextLink(u"2"))}, {u"2", pagingPage({u"乙"}, kLastPager)}},
                   {u"", u"2"},
                   {}},
        PagingCase{"ThreePagesListFirstTwo",
                   {{u"", pagingPage({u"甲", u"乙"}, nextLink(u"2"))},
                    {u"2", pagingPage({u"丙"}, nextLink(u"3"))},
                    {u"3", pagingPage({u"丁"}, kLastPager)}},
                   {u"", u"2", u"3"},
                   {u"甲", u"乙", u"丙"}},
        PagingCase{"MultiDigitIds",
                   {{u"", pagingPage({u"甲"}, nextLink(u"12"))},
                    {u"12", pagingPage({u"乙"}, nextLink(u"345"))},
                    {u"345", pagingPage({u"丙"}, kLastPager)}},
                   {u"", u"12", u"345"},
                   {u"甲", u"乙"}},
        PagingCase{"FirstPageAlreadyLast",
                   {{u"", pagingPage({u"甲"}, nextLink(u"2") + std::u16string(kLastPager))}},
                   {u""},
                   {}},
        PagingCase{"LastPageMarkerInCapitals",
                   {{u"", pagingPage({u"甲"}, nextLink(u"2"))},
                    {u"2", pagingPage({u"乙"}, u"<TD>下一页</TD>")}},
                   {u"", u"2"},
                   {u"甲"}},
        // Page 3 points back at page 2: the loop ends without fetching it again.
        PagingCase{"RepeatedNextPageEndsLoop",
                   {{u"", pagingPage({u"甲"}, nextLink(u"2"))},
                    {u"2", pagingPage({u"乙"}, nextLink(u"3"))},
                    {u"3", pagingPage({u"丙"}, nextLink(u"2"))}},
                   {u"", u"2", u"3"},
                   // Page 3 still has a next page, so it is listed; the repeat is not fetched.
                   {u"甲", u"乙", u"丙"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SoDuEngineTest, PagingStopsAtPageBound) {
  // A pager that never ends: page n links to page n + 1.
  auto page = [](int n) {
    // Page n holds the single book 书n, so the last entry listed tells which page was read last.
    return pagingPage({u"书" + ModPub::FromUtf8(std::to_string(n))},
                      nextLink(ModPub::FromUtf8(std::to_string(n + 1))));
  };
  // The first address has no "pageid=" to take a number from, so its page is filed by address and
  // the server below handles the numbered ones.
  w.pages[pageUrl(u"")] = page(1);
  // Builds the page from the number in the address: for one ending in "&pageid=7", piece 1 after
  // the split is "7" and page 8 is linked next. The lambda refers to the local page, so it must
  // not be called once this test body has ended.
  w.server = [&page](std::u16string_view url) {
    const std::u16string id = ModPub::Piece(ModPub::Split(url, u"pageid="), 1);
    return page(std::stoi(ModPub::ToUtf8(id)));
  };
  GetBookName_SoDu(w);

  // The first page counts towards the bound, so the last id fetched equals kSoDuMaxPages. ASSERT
  // is used because back() on an empty vector would be undefined behaviour; the cast matches the
  // unsigned size.
  ASSERT_EQ(w.fetched.size(), static_cast<std::size_t>(kSoDuMaxPages));
  EXPECT_EQ(w.fetched.back(), pageUrl(ModPub::FromUtf8(std::to_string(kSoDuMaxPages))));
  // Every page fetched had a next page, so every one is listed; page 201 is never fetched.
  ASSERT_EQ(w.list1.items.size(), static_cast<std::size_t>(kSoDuMaxPages));
  EXPECT_EQ(w.list1.items.back(), entry(u"书" + ModPub::FromUtf8(std::to_string(kSoDuMaxPages))));
}

struct PageIdCase {
  const char* name;
  std::u16string page;
  std::optional<std::u16string> id;  // none: the page has no usable next-page link
};

class SoDuPageId : public ::testing::TestWithParam<PageIdCase> {};

// The eight characters are those that end two before the font tag, skipping the quote and ">".
// They are split at "=" and the second part is the id. For pageid=2 they read "pageid=2" and give
// "2"; for 1234567 they read "=1234567", the longest id that still keeps its "=".
TEST_P(SoDuPageId, TakesIdFromEightCharactersBeforeLink) {
  if (GetParam().id) {
    EXPECT_EQ(SoDuNextPageId(GetParam().page), *GetParam().id);
  } else {
    // A page without a usable link is reported by an exception, not by an empty id.
    EXPECT_THROW(SoDuNextPageId(GetParam().page), ModPub::CutError);
  }
}

// The edges of the cut. "a=b=cdef" gives "b", the part between the first two equals signs. With
// the link at position 11, counted from 1, the cut starts at character 1 and reads "k=123456"; at
// position 10 it would start before the text and fails. Eight digits fill the whole cut, leaving
// no "=" to split at.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoDuPageId,
    ::testing::Values(
        PageIdCase{"OneDigit",
                   uR"(<a href="s.aspx?wd=x&how=2&pageid=2"><font color=blue>下一页</font></a>)",
                   u"2"},
        PageIdCase{
            "SevenDigits",
            uR"(<a href="s.aspx?wd=x&how=2&pageid=1234567"><font color=blue>下一页</font></a>)",
            u"1234567"},
        PageIdCase{"UpperCaseLink",
                   uR"(<A HREF="s.aspx?wd=x&how=2&pageid=45"><FONT COLOR=BLUE>下一页</FONT></A>)",
                   u"45"},
        PageIdCase{"UpToNextEquals",
                   uR"(<a href="s.aspx?q=a=b=cdef"><font color=blue>下一页</font></a>)", u"b"},
        PageIdCase{"LinkAtPositionEleven", u"k=12345678<font color=blue>下一页</font></a>",
                   u"123456"},
        PageIdCase{"LinkAtPositionTen", u"=12345678<font color=blue>下一页</font></a>",
                   std::nullopt},
        PageIdCase{
            "EightDigitsNoEquals",
            uR"(<a href="s.aspx?wd=x&how=2&pageid=12345678"><font color=blue>下一页</font></a>)",
            std::nullopt},
        PageIdCase{"NoActiveLink", uR"(<font color=gray>下一页</font><td>尾页</td>)",
                   std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct RowErrorCase {
  const char* name;
  // A complete row placed after a good one, malformed in one respect only so that the cause of the
  // stop is known.
  std::u16string badRow;
};

class SoDuRowError : public ::testing::TestWithParam<RowErrorCase> {};

// Rows are read in order, and a failed cut ends the reading without losing what came before. The
// failure comes back in parsed.error beside the entries, so callers have to look at both.
TEST_P(SoDuRowError, StopsKeepingEarlierRows) {
  const std::u16string page = pagingPage({u"甲"}, nextLink(u"2"));
  // The bad row goes right after the good one.
  const std::u16string withBad =
      ModPub::ReplaceAll(page, row(u"甲"), row(u"甲") + GetParam().badRow);
  // The parser is called directly, without a window, because the error value is what is being
  // checked here.
  const Parsed parsed = ParseSoDuPagingRows(withBad);
  EXPECT_TRUE(parsed.error.has_value());
  EXPECT_EQ(parsed.entries, Entries{entry(u"甲")});
}

// Each row breaks a different cut. "<a href=x" has 9 characters, fewer than the 26 to be skipped
// before an address. The title text "a" has one, where a good row has 甲 followed by the three
// characters "</a" that are dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, SoDuRowError,
    ::testing::Values(
        RowErrorCase{"FewerThanFourCells",
                     uR"(<tr><td>&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/x.html</tr>)"},
        RowErrorCase{"LinkCellShorterThan26", uR"(<tr><td><a href=x>标题</a></td></tr>)"},
        RowErrorCase{"TitleCellShorterThan3",
                     uR"(<tr><td>&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/y.html>a></tr>)"}),
    [](const auto& info) { return info.param.name; });

// ---- Carrying sites ---------------------------------------------------------------------

// One site: the chapter link that gives the site's address, then the catalogue link
// (marked by the prefix) that gives its name.
std::u16string site(std::u16string_view link, std::u16string_view name) {
  // Each site adds two links to the page, which matters because the parser refuses pages with
  // fewer than ten. The address comes from the first link and the name from the second, so their
  // order must stay.
  return u"<tr><td><a href=" + std::u16string(link) +
         u" target=_blank>第一章</a></td><td><a href=http://sodu.invalid/go/1 class=tl>" +
         std::u16string(name) + u"</a><td class=xt>12:00</td></tr>";
}

// Fills a page up to a wanted number of links. Each one is relative and lacks the catalogue
// prefix, so it counts towards ten without adding a site.
std::u16string padding(int hrefs) {
  std::u16string s;
  for (int i = 0; i < hrefs; ++i) s += u"<a href=/p>页</a>";
  return s;
}

// The wrapper has no links of its own, so a page's count is that of its body.
std::u16string bookPage(std::u16string_view body) {
  return u"<html><table>" + std::u16string(body) + u"</table></html>";
}

// A link starting with this, in either letter case, marks the piece that holds a site's name;
// site() writes its second link under it.
constexpr std::u16string_view kPrefix = u"http://sodu.invalid/go/";

struct ScanCase {
  const char* name;
  // The sites already listed; a name found in one of these entries is not added again.
  Entries before;
  std::u16string page;
  // False when the page has too few links to be read at all, the opposite of carriesNone.
  bool scanned;
  // The whole list afterwards, the earlier entries included, not just the additions.
  Entries after;
};

class SoDuScan : public ::testing::TestWithParam<ScanCase> {};

// The entries listed before, then the sites the page adds.
Entries listedAfter(const Entries& before, const SitesParsed& parsed) {
  // The parser returns additions only, so the earlier entries are put in front to give the list as
  // the window would hold it.
  Entries after = before;
  after.insert(after.end(), parsed.sites.entries.begin(), parsed.sites.entries.end());
  return after;
}

TEST_P(SoDuScan, AddsSitesNotYetListed) {
  const SitesParsed parsed = ParseSoDuSites(GetParam().page, kPrefix, GetParam().before);
  EXPECT_EQ(!parsed.carriesNone, GetParam().scanned);
  // Too few links is a normal outcome told by carriesNone; it must not be reported as an error as
  // well.
  EXPECT_FALSE(parsed.sites.error.has_value());
  EXPECT_EQ(listedAfter(GetParam().before, parsed), GetParam().after);
}

const std::u16string kA = u"http://a.invalid/1/";
const std::u16string kB = u"http://b.invalid/2/";
const std::u16string kC = u"http://c.invalid/3/";

// Three sites and padding(3) make 3 x 2 + 3 = 9 links, one too few; padding(4) makes ten. With the
// padding in front, the tenth link is the one naming 站丙, and as the last piece is not read, that
// site is missed. An empty name occurs in any entry, so it is added only while the list is empty.
// Names are looked for in the address part of an entry too, ignoring letter case.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoDuScan,
    ::testing::Values(
        ScanCase{"NineHrefsAreShort",
                 {},
                 bookPage(site(kA, u"站甲") + site(kB, u"站乙") + site(kC, u"站丙") + padding(3)),
                 false,
                 {}},
        ScanCase{"TenHrefsAreScanned",
                 {},
                 bookPage(site(kA, u"站甲") + site(kB, u"站乙") + site(kC, u"站丙") + padding(4)),
                 true,
                 {u"站甲\t" + kA, u"站乙\t" + kB, u"站丙\t" + kC}},
        ScanCase{"LastPieceNeverRead",
                 {},
                 bookPage(padding(4) + site(kA, u"站甲") + site(kB, u"站乙") + site(kC, u"站丙")),
                 true,
                 {u"站甲\t" + kA, u"站乙\t" + kB}},
        ScanCase{"EmptyPage", {}, u"", false, {}},
        ScanCase{"NameInListedLabel",
                 {u"站甲\thttp://x.invalid/"},
                 bookPage(site(kA, u"站甲") + site(kB, u"站乙") + padding(8)),
                 true,
                 {u"站甲\thttp://x.invalid/", u"站乙\t" + kB}},
        ScanCase{"NameInListedLinkAnyCase",
                 {u"别名\thttp://x.invalid/ABC/"},
                 bookPage(site(kA, u"abc") + site(kB, u"站乙") + padding(8)),
                 true,
                 {u"别名\thttp://x.invalid/ABC/", u"站乙\t" + kB}},
        ScanCase{"SameSiteTwiceOnPage",
                 {},
                 bookPage(site(kA, u"站甲") + site(kB, u"站甲") + padding(8)),
                 true,
                 {u"站甲\t" + kA}},
        ScanCase{"EmptyNameIntoEmptyList",
                 {},
                 bookPage(site(kA, u"") + site(kB, u"") + site(kC, u"站丙") + padding(6)),
                 true,
                 {u"\t" + kA, u"站丙\t" + kC}},
        ScanCase{"EmptyNameIntoFilledList",
                 {u"站甲\thttp://x.invalid/"},
                 bookPage(site(kA, u"") + padding(8)),
                 true,
                 {u"站甲\thttp://x.invalid/"}},
        ScanCase{"UpperCasePrefixAndHref",
                 {},
                 bookPage(uR"(<a HREF=http://a.invalid/1/ target=_blank>第一章</a>)"
                          uR"(<a HREF=HTTP://SODU.INVALID/GO/1 class=tl>站甲</a><td class=xt>)" +
                          padding(8)),
                 true,
                 {u"站甲\t" + kA}},
        // Trimmed before the marker is dropped, so spaces after it stay.
        ScanCase{"NameTrimmedBeforeMarkerDropped",
                 {},
                 bookPage(site(u"http://b.invalid/2/   ", u"  站 乙  ") + padding(8)),
                 true,
                 {u"  站 乙\t" + kB}}),
    [](const auto& info) { return info.param.name; });

struct ScanErrorCase {
  const char* name;
  std::u16string badSite;
};

class SoDuScanError : public ::testing::TestWithParam<ScanErrorCase> {};

// The broken site follows a good one, and the padding lifts the page to twelve links, so the
// failure comes from the site and not from a short page. The good site must still be returned with
// the error.
TEST_P(SoDuScanError, StopsKeepingEarlierSites) {
  const std::u16string page = bookPage(site(kA, u"站甲") + GetParam().badSite + padding(8));
  const SitesParsed parsed = ParseSoDuSites(page, kPrefix, {});
  EXPECT_TRUE(parsed.sites.error.has_value());
  EXPECT_EQ(parsed.sites.entries, Entries{u"站甲\t" + kA});
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SoDuScanError,
    ::testing::Values(ScanErrorCase{"MarkedPieceWithoutName",
                                    uR"(<a href=http://b.invalid/2/ target=_blank>第一章</a>)"
                                    uR"(<a href=http://sodu.invalid/go/2>站乙</a><td class=xt>)"},
                      ScanErrorCase{
                          "PieceBeforeWithoutAddress",
                          uR"(<a href=/rel/2/ target=_blank>第一章</a>)"
                          uR"(<a href=http://sodu.invalid/go/2 class=tl>站乙</a><td class=xt>)"}),
    [](const auto& info) { return info.param.name; });

constexpr std::u16string_view kBookLink = u"http://b.invalid/mulu_77.html";
// A continuation page has the book's address with _2 or _3 before ".html"; "mulu_77_2.html" is the
// text the book page must hold for it to be read.
constexpr std::u16string_view kPage2 = u"http://b.invalid/mulu_77_2.html";
constexpr std::u16string_view kPage3 = u"http://b.invalid/mulu_77_3.html";

class SoDuLookup : public SoDuEngineTest {
 protected:
  // Both continuation pages are available in each test, so whether one is fetched depends on the
  // lookup's own choice. The book page itself is left to the test, as its content is what varies.
  // One site and padding(8) make exactly ten links, the smallest page that is read.
  SoDuLookup() {
    w.list1.select(u"星河旅人\t" + std::u16string(kBookLink));
    w.pages[std::u16string(kPage2)] = bookPage(site(kB, u"站乙") + padding(8));
    w.pages[std::u16string(kPage3)] = bookPage(site(kC, u"站丙") + padding(8));
  }
};

TEST_F(SoDuLookup, ClearsSitesShowsCaptionScansAndHidesPanel) {
  // A site from an earlier lookup; the list check below fails if it is kept.
  w.list2.items = {u"旧站\thttp://x.invalid/"};
  w.pages[std::u16string(kBookLink)] = bookPage(site(kA, u"站甲") + padding(8));
  BNameClick_SoDu(w);

  // The name is kept with the tab that ends it in the list entry, so the tab also appears in the
  // caption and, later, in the one shown when a site is opened.
  EXPECT_EQ(w.bookName(), u"星河旅人\t");
  EXPECT_EQ(w.captions, Entries{u"正在搜索录有《星河旅人\t》的网站。。。"});
  EXPECT_EQ(w.list2.items, Entries{u"站甲\t" + kA});
  // The book page is sent before the old sites are cleared and the panel is set up and
  // painted, and it is the page then read.
  EXPECT_EQ(w.log, (Log{"start", "clear2", "caption", "progress:1", "pump", "fetch", "add2",
                        "fetch", "progress:0"}));
  // Sending and reading are recorded apart: started has the request sent ahead, once, while
  // fetched has the reads, which begin with the same address.
  EXPECT_EQ(w.started, Entries{std::u16string(kBookLink)});
  EXPECT_EQ(w.fetched.front(), std::u16string(kBookLink));
}

struct ContinuationCase {
  const char* name;
  std::u16string mentions;  // what the book page says of its continuation pages
  // Starts with the book page twice: it is read once for its sites and again before the
  // continuation pages are chosen.
  Entries fetched;
  Entries sites;
};

class SoDuContinuation : public SoDuLookup,
                         public ::testing::WithParamInterface<ContinuationCase> {};

// The mentions are appended after enough links for the page to be read, so what they change is the
// choice of continuation pages.
TEST_P(SoDuContinuation, ScansPagesWhoseKeyTheBookPageHolds) {
  w.pages[std::u16string(kBookLink)] =
      bookPage(site(kA, u"站甲") + padding(8) + GetParam().mentions);
  BNameClick_SoDu(w);

  EXPECT_EQ(w.fetched, GetParam().fetched);
  EXPECT_EQ(w.list2.items, GetParam().sites);
}

// String copies of the addresses, since the expected lists hold strings and a string_view does not
// convert to one implicitly.
const std::u16string kL{kBookLink};
const std::u16string kL2{kPage2};
const std::u16string kL3{kPage3};

// The two continuation pages are chosen independently: page 3 is read when the book page mentions
// it alone. The mention is matched in capitals as well, yet the address fetched is the lower-case
// one built from the book's own link.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoDuContinuation,
    ::testing::Values(ContinuationCase{"None", u"", {kL, kL}, {u"站甲\t" + kA}},
                      ContinuationCase{"SecondOnly",
                                       u"<a href=mulu_77_2.html>2</a>",
                                       {kL, kL, kL2},
                                       {u"站甲\t" + kA, u"站乙\t" + kB}},
                      ContinuationCase{"ThirdWithoutSecond",
                                       u"<a href=mulu_77_3.html>3</a>",
                                       {kL, kL, kL3},
                                       {u"站甲\t" + kA, u"站丙\t" + kC}},
                      ContinuationCase{"BothInCapitals",
                                       u"<a href=MULU_77_2.HTML>2</a><a href=MULU_77_3.HTML>3</a>",
                                       {kL, kL, kL2, kL3},
                                       {u"站甲\t" + kA, u"站乙\t" + kB, u"站丙\t" + kC}}),
    [](const auto& info) { return info.param.name; });

// One site and padding(6) make eight links, so 站甲 is not listed and the message appears. The
// continuation page is mentioned in bold text instead of a link, which keeps the count at eight.
// Its site 站乙 is still added, so a short book page does not end the lookup.
TEST_F(SoDuLookup, ShortPageMessageHidesPanelAndLookupGoesOn) {
  w.pages[std::u16string(kBookLink)] =
      bookPage(site(kA, u"站甲") + padding(6) + u"<b>mulu_77_2.html</b>");
  BNameClick_SoDu(w);

  ASSERT_EQ(w.infos.size(), 1u);
  EXPECT_EQ(w.infos[0].first, std::u16string(kNoSite));
  EXPECT_EQ(w.infos[0].second, std::u16string(FakeWindow::kCaption));
  EXPECT_EQ(w.list2.items, Entries{u"站乙\t" + kB});
  EXPECT_EQ(w.fetched, (Entries{kL, kL, kL2}));
  // The panel is hidden before the message opens and once more at the end, hence two "progress:0".
  EXPECT_EQ(w.log, (Log{"start", "clear2", "caption", "progress:1", "pump", "fetch", "progress:0",
                        "info", "fetch", "fetch", "add2", "progress:0"}));
}

// Built on the plain engine fixture because each case selects its own link.
class SoDuLookupBadLink : public SoDuEngineTest,
                          public ::testing::WithParamInterface<std::u16string> {};

// The link is cut for the continuation pages after the book page has been read twice and its sites
// listed. A link that cannot be cut therefore throws late, with 站甲 already in the list and the
// panel shown but not yet hidden.
TEST_P(SoDuLookupBadLink, FailsAfterScanKeepingSites) {
  w.list1.select(u"星河旅人\t" + GetParam());
  w.pages[GetParam()] = bookPage(site(kA, u"站甲") + padding(8));

  EXPECT_THROW(BNameClick_SoDu(w), ModPub::CutError);
  EXPECT_EQ(w.list2.items, Entries{u"站甲\t" + kA});
  EXPECT_EQ(w.fetched, (Entries{GetParam(), GetParam()}));
  EXPECT_EQ(w.progressPanel, std::vector<bool>{true});
}

// The first link ends in ".html" but lacks "mulu"; the second has "mulu" but ends in ".htm". Names
// are matched to values by position, so both lists must keep the same order.
INSTANTIATE_TEST_SUITE_P(Links, SoDuLookupBadLink,
                         ::testing::Values(u"http://b.invalid/book/77.html",
                                           u"http://b.invalid/mulu/77.htm"),
                         testsupport::Named({"NoMuluInLink", "NoHtmlInLink"}));

// ---- Opening a site ---------------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::u16string entry;
  // The address to navigate to: the part after the tab, trimmed, with its letter case unchanged.
  std::u16string link;
};

class SoDuOpen : public SoDuEngineTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SoDuOpen, NavigatesToStoredLink) {
  w.list2.select(GetParam().entry);
  // Opening a site takes the book's name from here, where the lookup left it with its tab; the
  // selected entry holds only the site.
  w.bookName() = u"星河旅人\t";
  LoadWed_SoDu(w);

  EXPECT_EQ(w.captions, Entries{u"正在载入<站甲>的小说《星河旅人\t》"});
  EXPECT_EQ(w.navigated, Entries{GetParam().link});
  // The address goes to the browser pane and the engine reads no page itself.
  EXPECT_TRUE(w.fetched.empty());
  // The pane starts loading before the panel is set up and painted.
  EXPECT_EQ(w.log, (Log{"navigate", "caption", "progress:1", "pump"}));
}

INSTANTIATE_TEST_SUITE_P(Selections, SoDuOpen,
                         ::testing::Values(OpenCase{"Trimmed", u" 站甲 \t http://a.invalid/b/1/ ",
                                                    u"http://a.invalid/b/1/"},
                                           OpenCase{"HttpsInCapitals",
                                                    u"站甲\tHTTPS://A.INVALID/2/",
                                                    u"HTTPS://A.INVALID/2/"}),
                         [](const auto& info) { return info.param.name; });

class SoDuNoOpen : public SoDuEngineTest, public ::testing::WithParamInterface<std::u16string> {};

// An empty parameter means that no entry is selected at all, so select() is skipped instead of
// being given an empty text.
TEST_P(SoDuNoOpen, DoesNothing) {
  if (!GetParam().empty()) w.list2.select(GetParam());
  LoadWed_SoDu(w);

  // The entry is checked before anything is shown: a refused one leaves neither a caption nor a
  // panel.
  EXPECT_TRUE(w.log.empty());
  EXPECT_TRUE(w.navigated.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Selections, SoDuNoOpen,
    ::testing::Values(u"", u"站甲 http://a.invalid/", u"站甲\tftp://a.invalid/",
                      u"站甲\tjavascript:alert(1)", u"站甲\thttpd.invalid/x"),
    testsupport::Named({"NothingSelected", "NoTab", "FtpLink", "ScriptLink", "HttpOnlyAsPrefix"}));

}  // namespace
}  // namespace engines

// SPDX-License-Identifier: GPL-3.0-or-later

// The sample sites read the way the tool reads the real services: pages fetched over
// loopback with GetHtml and taken apart by the engines' own parsers, so a page of the sample
// sites and an engine marker cannot drift apart unnoticed.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine_fakes.h"
#include "engines/common.h"
#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "support/loopback.h"
#include "support/process.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/sample_port.h"
#include "web/text.h"

using namespace ModPub;

namespace {

// (label, payload) of one list entry, in UTF-8 so that failures print readably.
using Entries = std::vector<std::pair<std::string, std::string>>;

std::u16string u16(std::string_view utf8) { return FromUtf8(utf8); }

std::string percentEncoded(std::string_view utf8) { return ToUtf8(UrlEncode(u16(utf8))); }

// Runs fn once after ms on the default main context, which GetHtml dispatches while it waits.
using testsupport::after;

// ---- the engines' own parsers --------------------------------------------------------------
// Every use of the engines goes through these few functions, so that a change of the
// engines' interface is made here alone.

// An engine window whose pages come over loopback.
struct LoopbackWindow : engines::fakes::FakeWindow {
  // pages stays empty, so a fetchPage call falls through to server and becomes a real request,
  // while the fake still records the URL and the order of events.
  LoopbackWindow() {
    server = [](std::u16string_view url) { return GetHtml(url); };
  }
};

Entries entriesOf(const std::vector<std::u16string>& items) {
  Entries out;
  for (const std::u16string& item : items) {
    // Splits at the first tab: the label is before it and the payload after. An entry without a
    // tab is all label with an empty payload, since substr up to npos takes the whole string.
    const std::size_t tab = item.find(u'\t');
    out.emplace_back(ToUtf8(item.substr(0, tab)),
                     tab == std::u16string::npos ? "" : ToUtf8(item.substr(tab + 1)));
  }
  return out;
}

std::vector<std::string> hotTitles(std::u16string_view page) {
  const engines::Parsed parsed = engines::ParseHotList(page);
  // The error is thrown even though titles may have been read before it, so a test cannot take a
  // partial list for a full one.
  if (parsed.error) throw *parsed.error;
  std::vector<std::string> titles;
  for (const std::u16string& title : parsed.entries) titles.push_back(ToUtf8(title));
  return titles;
}

// The title search as the engine runs it on a fetched result page.
Entries soShuTitles(std::u16string_view page) {
  engines::fakes::FakeWindow w;
  // The server function below ignores its URL, so the given page answers whatever address the
  // engine builds from this term.
  w.search = u"书";
  w.server = [&](std::u16string_view) { return std::u16string(page); };
  engines::GetBNameSoShu(w);
  return entriesOf(w.list1.items);
}

// Nothing when the site block has three pieces or fewer (no carrying site).
std::optional<Entries> soShuSites(std::u16string_view page) {
  const engines::SitesParsed parsed = engines::ParseSoShuSites(page);
  if (parsed.carriesNone) return std::nullopt;
  if (parsed.sites.error) throw *parsed.sites.error;
  return entriesOf(parsed.sites.entries);
}

std::u16string soShuCatalogueAddress(std::u16string_view directoryPage) {
  return engines::SoShuCatalogueAddress(directoryPage);
}

Entries soDuSinglePage(std::u16string_view page) {
  const engines::Parsed parsed = engines::ParseSoDuSinglePage(page);
  if (parsed.error) throw *parsed.error;
  return entriesOf(parsed.entries);
}

Entries soDuPagingRows(std::u16string_view page) {
  const engines::Parsed parsed = engines::ParseSoDuPagingRows(page);
  if (parsed.error) throw *parsed.error;
  return entriesOf(parsed.entries);
}

bool soDuPageContinues(std::u16string_view page) { return engines::SoDuPageContinues(page); }

std::u16string soDuNextPageId(std::u16string_view page) { return engines::SoDuNextPageId(page); }

// The carrying-site lookup of a SoDu book page and its continuation pages. Returns the sites
// listed and how many fetched pages were too short to scan.
std::pair<Entries, int> soDuSites(const std::u16string& title, const std::u16string& bookLink) {
  LoopbackWindow w;
  // The lookup starts from the selected entry of the title list, which holds the title, a tab and
  // the book's link.
  w.list1.select(title + u"\t" + bookLink);
  engines::BNameClick_SoDu(w);
  int shortPages = 0;
  // A page too short to scan shows up as this message, so counting it counts such pages; other
  // messages are ignored.
  for (const auto& info : w.infos) shortPages += info.first == engines::kNoSiteMessage ? 1 : 0;
  return {entriesOf(w.list2.items), shortPages};
}

std::string siteName(int id) { return std::string(sample::siteById(id)->name); }

// ---- fixture ------------------------------------------------------------------------------

class SampleSitesTest : public ::testing::Test {
 protected:
  // The engines read their endpoints from the settings.
  void SetUp() override { setEndpoints(ep); }
  // Endpoints are global, and this server's port goes away with the fixture, so the built-in
  // addresses are put back for the tests that follow.
  void TearDown() override { setEndpoints(defaultEndpoints()); }
  std::u16string get(std::u16string_view url) { return GetHtml(url); }
  std::u16string get(const std::string& url) { return GetHtml(u16(url)); }

  sample::SampleSites sites;
  // ep and base are initialised from sites, so they must stay declared after it.
  const Endpoints ep = sites.endpoints();
  const std::string base = sites.baseUrl();
};

TEST_F(SampleSitesTest, EndpointsAreTheBuiltInOnesMovedToThisPort) {
  ASSERT_EQ(base, "http://127.0.0.1:" + std::to_string(sites.port()));
  const Endpoints defaults = defaultEndpoints();
  const std::u16string builtIn = u"127.0.0.1:" + u16(std::to_string(kSampleSitesDefaultPort));
  const std::u16string here = u"127.0.0.1:" + u16(std::to_string(sites.port()));
  // Moving the port in the built-in address must give the server's address exactly, so a changed
  // path or a lost trailing slash fails as well.
  EXPECT_EQ(ReplaceAll(defaults.SoShuBase, builtIn, here), ep.SoShuBase);
  EXPECT_EQ(ReplaceAll(defaults.SoDuSearchBase, builtIn, here), ep.SoDuSearchBase);
  EXPECT_EQ(ReplaceAll(defaults.SoDuCatalogueLinkPrefix, builtIn, here),
            ep.SoDuCatalogueLinkPrefix);
  EXPECT_EQ(ReplaceAll(defaults.HotListBase, builtIn, here), ep.HotListBase);
}

TEST_F(SampleSitesTest, PortalTopListGivesFifteenTitlesByThePieceRule) {
  const std::u16string page = get(ep.HotListBase + u"/Book/TopDetail.aspx?TopType=3");

  std::vector<std::string> expected;
  bool spaced = false;
  for (std::size_t i = 0; i < 15; ++i) {
    // The expected title comes from the catalogue, without the spaces that the parser has to trim
    // from a spaced entry on the page.
    const sample::HotEntry& entry = sample::hotList()[i];
    expected.emplace_back(sample::bookById(entry.bookId)->title);
    spaced = spaced || entry.spaced;
  }
  ASSERT_TRUE(spaced) << "some title in the first fifteen must need trimming";
  EXPECT_EQ(hotTitles(page), expected);

  // Rows follow the fifteenth, and some rows are in capitals: an exact split misses them.
  const std::u16string section = CutBetween(page, u"<b>操作</b>", u"<!--页脚分页-->");
  // The fifteenth title is in piece 2 + 14 * 6 = 86 and a sixteenth would be in piece 92. More
  // pieces than that show that the parser stopped at fifteen by its own rule and not for want of
  // rows.
  EXPECT_GT(LastIndex(Split(section, u"href")), 86 + 6);
  EXPECT_LT(Split(section, u"href", Compare::Exact).size(), Split(section, u"href").size());
}

TEST(SampleSitesPages, PortalIsGbkNamedInTheHeaderOnly) {
  // render() is called without a server here; the base address only has to be something to build
  // links from.
  const sample::Page page =
      sample::render("http://127.0.0.1:1", "/portal/Book/TopDetail.aspx", "TopType=3");
  EXPECT_EQ(page.contentType, "text/html; charset=GBK");
  // Invalid UTF-8 proves that the bytes really are in another encoding. With no meta tag either,
  // the header is what a reader has to decode them by.
  EXPECT_FALSE(g_utf8_validate(page.body.data(), static_cast<gssize>(page.body.size()), nullptr));
  EXPECT_EQ(page.body.find("<meta"), std::string::npos);
  EXPECT_TRUE(Contains(sample::bodyText(page), u"<b>操作</b>"));
}

TEST(SampleSitesServer, SecondServerOnATakenPortThrows) {
  sample::SampleSites first;
  EXPECT_THROW(sample::SampleSites second(first.port()), std::runtime_error);
}

TEST_F(SampleSitesTest, SoShuSearchListsEveryMatchingBook) {
  struct Case {
    std::string_view query;
    std::size_t atLeast;  // keeps the catalogue from shrinking under the test
  };
  for (const Case& c : {Case{sample::kSeveralQuery, 3}, Case{sample::kCommonQuery, 9},
                        Case{"星辰之主", 1}, Case{sample::kNoMatchQuery, 0}}) {
    SCOPED_TRACE(std::string(c.query));
    const std::u16string page =
        get(ep.SoShuBase + u"Search.aspx?BookName=" + UrlEncode(u16(c.query)));
    // Expected entries come from the catalogue itself, in its order, so adding a matching book
    // needs no change here.
    Entries expected;
    for (const sample::Book* book : sample::booksMatching(c.query)) {
      expected.emplace_back(book->title, "Book.aspx?id=" + std::to_string(book->id));
    }
    ASSERT_GE(expected.size(), c.atLeast);
    if (expected.empty()) {
      EXPECT_TRUE(Contains(page, u"没有找到类似的书"));
    } else {
      EXPECT_FALSE(Contains(page, u"没有找到类似的书"));
      EXPECT_EQ(soShuTitles(page), expected);
    }
  }
}

// Every book: its SoShu page lists the carrying sites, each directory page leads to that
// site's catalogue page of the book. Fewer than two sites leave the block too short.
TEST_F(SampleSitesTest, SoShuSitesLeadThroughDirectoryPagesToCataloguePages) {
  bool sawShortBlock = false;
  for (const sample::Book& book : sample::books()) {
    SCOPED_TRACE(std::string(book.title));
    const Entries titles =
        soShuTitles(get(ep.SoShuBase + u"Search.aspx?BookName=" + UrlEncode(u16(book.title))));
    // The search may return other books as well, so the entry with exactly this title is picked.
    const auto it = std::find_if(titles.begin(), titles.end(),
                                 [&](const auto& e) { return e.first == book.title; });
    ASSERT_NE(it, titles.end());
    const std::optional<Entries> listed = soShuSites(get(ep.SoShuBase + u16(it->second)));
    if (book.sites.size() < 2) {
      EXPECT_FALSE(listed.has_value());
      sawShortBlock = true;
      continue;
    }
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), book.sites.size());
    for (std::size_t i = 0; i < book.sites.size(); ++i) {
      // The payload here is a directory id, not a link: it goes into the ReadDirectory address,
      // and that page in turn gives the catalogue address.
      const auto& [name, id] = (*listed)[i];
      EXPECT_EQ(name, siteName(book.sites[i]));
      const std::u16string address =
          soShuCatalogueAddress(get(ep.SoShuBase + u"ReadDirectory.aspx?DirectoryID=" + u16(id)));
      EXPECT_EQ(ToUtf8(address),
                base + sample::siteCataloguePath(sample::siteById(book.sites[i])->slug, book.id));
      const std::u16string catalogue = get(address);
      EXPECT_TRUE(Contains(catalogue, u"<h1>" + u16(book.title) + u"</h1>"));
      EXPECT_TRUE(Contains(catalogue, u16(name)));
      EXPECT_TRUE(Contains(catalogue, u"<a href=\"1.html\">"));
    }
  }
  // Without a book carried by fewer than two sites, the short-block branch would go untested and
  // the loop would still pass.
  EXPECT_TRUE(sawShortBlock);
}

// Worked through by hand: piece 1 is the "重新搜索" link, each book then takes two pieces,
// and the last row's two links are the pieces that are never read.
TEST(SampleSitesPages, SoDuSinglePageSlicesGiveTitleAndBookLink) {
  const std::string base = "http://127.0.0.1:1";
  for (const std::string_view query :
       {sample::kSeveralQuery, std::string_view("九州之上"), sample::kNoMatchQuery}) {
    SCOPED_TRACE(std::string(query));
    const std::vector<const sample::Book*> matches = sample::booksMatching(query);
    // The single-page parser is meant for a result that fits one page, so these queries must not
    // outgrow the page size.
    ASSERT_LE(matches.size(), static_cast<std::size_t>(sample::kSoDuPageSize));
    const std::u16string page = sample::bodyText(
        sample::render(base, "/sodu/searchname.aspx", "wd=" + percentEncoded(query)));
    ASSERT_FALSE(Contains(page, u"下一页</font>"));
    Entries expected;
    for (const sample::Book* book : matches) {
      expected.emplace_back(book->title, base + sample::soDuBookPath(book->id));
    }
    EXPECT_EQ(soDuSinglePage(page), expected);
    // One link for the new search, two for each book and two unread ones make 1 + 2n + 2. Three
    // books give a last index of 9, no match gives 3.
    EXPECT_EQ(LastIndex(Split(CutBetween(page, u"关键字", u"<p align=center>"), u"<a")),
              2 * static_cast<long>(matches.size()) + 3);
  }
}

TEST_F(SampleSitesTest, SoDuPagingChainsPageIdsUpToTheLastPage) {
  const std::u16string searchUrl =
      ep.SoDuSearchBase + u"/searchname.aspx?wd=" + UrlEncode(u16(sample::kCommonQuery));
  std::u16string page = get(searchUrl);
  ASSERT_TRUE(Contains(page, u"下一页</font>"));

  std::vector<std::u16string> ids;
  Entries listed;
  // The last page does not continue, so the loop leaves it in page with its rows not yet listed;
  // the checks below rely on that.
  while (soDuPageContinues(page)) {
    // A page that kept naming a next one would make this loop endless; ten steps is well over the
    // two expected.
    ASSERT_LT(ids.size(), 10u) << "paging does not reach a last page";
    ids.push_back(soDuNextPageId(page));
    const Entries rows = soDuPagingRows(page);
    listed.insert(listed.end(), rows.begin(), rows.end());
    page = get(searchUrl + u"&how=2&pageid=" + ids.back());
  }
  // Page 1 names 2 and page 2 names 3. Page 3 names none, which makes three requests in all.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"2", u"3"}));
  EXPECT_TRUE(Contains(page, u"下一页</td>"));

  // The rows of the pages before the last, in catalogue order.
  Entries expected;
  for (const sample::Book* book : sample::booksMatching(sample::kCommonQuery)) {
    // Only the two pages before the last went into listed, so the expected rows stop at two full
    // pages.
    if (expected.size() == 2 * sample::kSoDuPageSize) break;
    expected.emplace_back(book->title, base + sample::soDuBookPath(book->id));
  }
  EXPECT_EQ(listed, expected);
  EXPECT_FALSE(soDuPagingRows(page).empty()) << "the last page holds rows too";
  EXPECT_EQ(sites.requestCount("/sodu/searchname.aspx"), 3);
}

TEST_F(SampleSitesTest, SoDuLoopQueryAlwaysNamesTheSameNextPage) {
  const std::u16string searchUrl =
      ep.SoDuSearchBase + u"/searchname.aspx?wd=" + UrlEncode(u16(sample::kSoDuLoopQuery));
  std::u16string page = get(searchUrl);
  // Following the ids would never end, as page 2 names page 2 again, so the test takes a fixed
  // three steps.
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(soDuPageContinues(page));
    ASSERT_EQ(soDuNextPageId(page), u"2");
    EXPECT_FALSE(soDuPagingRows(page).empty());
    page = get(searchUrl + u"&how=2&pageid=2");
  }
}

TEST_F(SampleSitesTest, SoDuBookPagesListCarryingSitesWithContinuations) {
  struct Case {
    int book;
    std::vector<int> sites;  // as listed, duplicates dropped
    int shortPages;
    bool page2Fetched, page3Fetched;
  };
  // Sites are expected in the order the engine lists them, not by id, as in {2, 5, 4}. That same
  // book shows that page 3 can be fetched without page 2, and a book without sites gives one short
  // page.
  const std::vector<Case> cases = {
      {sample::kBookWithDuplicateSite, {1, 2, 4}, 0, false, false},
      {sample::kBookWithContinuations, {1, 2, 3, 4}, 0, true, true},
      {sample::kBookSkippingPage2, {2, 5, 4}, 0, false, true},
      {sample::kBookWithOneSite, {3}, 0, false, false},
      {sample::kBookWithoutSites, {}, 1, false, false},
  };
  for (const Case& c : cases) {
    const sample::Book& book = *sample::bookById(c.book);
    SCOPED_TRACE(std::string(book.title));
    // Request counts are checked for each book, so those of the book before must not carry over.
    sites.clearRequests();

    // The book link as the SoDu search lists it.
    const Entries found = soDuSinglePage(
        get(ep.SoDuSearchBase + u"/searchname.aspx?wd=" + UrlEncode(u16(book.title))));
    // The title must match this book alone, because the first entry is used as its link.
    ASSERT_EQ(found.size(), 1u);
    const std::u16string bookLink = u16(found[0].second);

    const auto [list, shortPages] = soDuSites(u16(book.title), bookLink);

    Entries expected;
    for (const int id : c.sites) {
      expected.emplace_back(siteName(id),
                            base + sample::siteCataloguePath(sample::siteById(id)->slug, book.id));
    }
    EXPECT_EQ(list, expected);
    EXPECT_EQ(shortPages, c.shortPages);
    if (c.shortPages > 0) {
      // A last index of 9 means ten pieces. This extra request is for the book page itself and
      // does not touch the continuation counts below.
      EXPECT_EQ(LastIndex(Split(get(bookLink), u"href=")), 9) << "one short of a scanned page";
    }
    const std::string path = sample::soDuBookPath(book.id);
    const std::string stem = path.substr(0, path.size() - std::string_view(".html").size());
    // requestCount() goes by prefix. A path such as /sodu/mulu_1.html becomes /sodu/mulu_1_2.
    // here, and the dot closes the number, so that a page 20 would not be counted as page 2.
    EXPECT_EQ(sites.requestCount(stem + "_2."), c.page2Fetched ? 1 : 0);
    EXPECT_EQ(sites.requestCount(stem + "_3."), c.page3Fetched ? 1 : 0);
    for (const auto& [name, link] : list) {
      EXPECT_TRUE(Contains(get(link), u"<b>" + u16(name) + u"</b>")) << link;
    }
  }
}

TEST_F(SampleSitesTest, EveryCharsetVariantReadsAsText) {
  const sample::Site& gbkSite = *sample::siteById(2);
  const sample::Site& utf8Site = *sample::siteById(1);
  // The cases below depend on these two encodings, so a change in the catalogue stops the test
  // here instead of failing it in a more confusing place.
  ASSERT_TRUE(gbkSite.gbk);
  ASSERT_FALSE(utf8Site.gbk);
  struct Case {
    std::string path, query;
    bool charsetInHeader;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"/portal/Book/TopDetail.aspx", "TopType=3", true, "<b>操作</b>"},
      {"/soshu/Book.aspx", "id=2", true, "以下网站收录了《剑道之巅》"},
      {"/sodu/searchname.aspx", "wd=" + percentEncoded("龙城"), false, "龙城之夜"},
      {sample::soDuBookPath(2), "", false, gbkSite.name},
      {sample::siteCataloguePath(gbkSite.slug, 2), "", false, "第一章 初入江湖"},
      {sample::siteCataloguePath(utf8Site.slug, 2), "", true, "第一章 初入江湖"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const sample::Page page = sample::render(base, c.path, c.query);
    EXPECT_EQ(page.contentType.find("charset=") != std::string::npos, c.charsetInHeader);
    // Each page names its encoding in one place, header or body: this check is the reverse of the
    // one before, so a page with both or neither fails.
    EXPECT_EQ(page.body.find("charset=gbk\">") != std::string::npos, !c.charsetInHeader);
    const std::string url = base + c.path + (c.query.empty() ? "" : "?" + c.query);
    EXPECT_TRUE(Contains(get(url), u16(c.expected)));
  }
}

TEST_F(SampleSitesTest, PopupPageOpensTheAdPageOnLoad) {
  const std::u16string opener = get(base + "/popup/open.html");
  EXPECT_TRUE(Contains(opener, u"window.onload"));
  EXPECT_TRUE(Contains(opener, u"window.open(\"" + u16(base) + u"/popup/ad.html\")"));
  EXPECT_EQ(sample::render(base, "/popup/ad.html", "").status, 200);
  // Shows that 200 is not simply the answer to any path under /popup/.
  EXPECT_EQ(sample::render(base, "/popup/none.html", "").status, 404);
}

TEST_F(SampleSitesTest, RequestsAreLoggedAsReceivedInOrder) {
  get(base + "/sodu/mulu_1.html");
  get(base + "/soshu/Search.aspx?BookName=%E5%89%91");
  get(base + "/sodu/mulu_1_2.html");
  // Requests are kept as sent: with the query, and with %E5 still escaped.
  EXPECT_EQ(sites.requests(),
            (std::vector<std::string>{"/sodu/mulu_1.html", "/soshu/Search.aspx?BookName=%E5%89%91",
                                      "/sodu/mulu_1_2.html"}));
  EXPECT_EQ(sites.requestCount("/sodu/"), 2);
  // A prefix may end anywhere, even in the middle of the query.
  EXPECT_EQ(sites.requestCount("/soshu/Search.aspx?BookName=%E5"), 1);
  sites.clearRequests();
  EXPECT_TRUE(sites.requests().empty());
  EXPECT_EQ(sites.requestCount("/"), 0);
}

// A delayed answer leaves the context free: a fetch started during the wait completes first.
TEST_F(SampleSitesTest, DelayedAnswerLetsOtherRequestsThroughMeanwhile) {
  constexpr std::chrono::milliseconds kDelay{300};
  sites.setDelay("/sodu/", kDelay);
  std::vector<std::string> finished;
  // Fires about 20 ms into the delayed fetch below, whose wait runs the main context, so this get
  // is nested in that one. The locals it captures by reference are still alive then.
  after(20, [&] {
    EXPECT_TRUE(Contains(get(base + "/soshu/Book.aspx?id=1"), u"星辰之主"));
    finished.push_back("soshu");
  });
  // Started before the request, so it comes before the server's own delay of the same length.
  const testsupport::Marker delayed(kDelay);
  EXPECT_TRUE(Contains(get(base + "/sodu/mulu_1.html"), u"星辰之主"));
  finished.push_back("sodu");
  EXPECT_TRUE(delayed.reached()) << "the answer waited for its delay";
  // The request sent later finished first, which could not happen if the server slept through its
  // delay.
  EXPECT_EQ(finished, (std::vector<std::string>{"soshu", "sodu"}));

  sites.setDelay("/sodu/", std::chrono::milliseconds(0));
  EXPECT_TRUE(Contains(get(base + "/sodu/mulu_1.html"), u"星辰之主"));
}

TEST_F(SampleSitesTest, HeldRequestIsNotAnsweredUntilTheHoldIsLifted) {
  const FetchLimits saved = fetchLimits();
  // The limits are global, so a copy is changed and the saved ones go back at the end. A total of
  // 300 ms keeps the expected timeout short.
  FetchLimits shortWait = saved;
  shortWait.totalTimeout = std::chrono::milliseconds(300);
  setFetchLimits(shortWait);

  sites.setHold("/portal/", true);
  EXPECT_THROW(get(ep.HotListBase + u"/Book/TopDetail.aspx?TopType=3"), FetchError);
  // The held request did arrive and was logged; only its answer is missing.
  EXPECT_EQ(sites.requestCount("/portal/Book/TopDetail.aspx"), 1);

  // Lifted about 50 ms into the second fetch, which also starts out held, and so well inside its
  // 300 ms limit.
  after(50, [&] { sites.setHold("/portal/", false); });
  EXPECT_EQ(hotTitles(get(ep.HotListBase + u"/Book/TopDetail.aspx?TopType=3")).size(), 15u);
  setFetchLimits(saved);
}

// ---- the executable -----------------------------------------------------------------------

using testsupport::Child;
using testsupport::exitStatus;
using testsupport::readLine;
using testsupport::spawn;

TEST(SampleSitesExecutable, PrintsItsBaseUrlServesAndEndsOnSigterm) {
  const std::filesystem::path exe = testsupport::builtExecutable("tools/talvenor-sample-sites");
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << exe << " is not built";

  // Port 0 lets the system choose a free port; the printed address is how the test learns which.
  Child server = spawn({exe.string(), "--port", "0"});
  const std::string base = readLine(server.out);
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_TRUE(Contains(GetHtml(u16(base + "/soshu/Book.aspx?id=1")), u"星辰之主"));

  // A second copy on the same port reports the taken port.
  const std::string port = base.substr(base.rfind(':') + 1);
  Child second = spawn({exe.string(), "--port", port});
  // An empty line from standard output shows that no address was printed; the reason goes to
  // standard error, and the exit status is 2.
  EXPECT_EQ(readLine(second.out), "");
  EXPECT_NE(readLine(second.err).find("127.0.0.1:" + port), std::string::npos);
  EXPECT_EQ(exitStatus(second), 2);

  // SIGTERM is the normal way to stop the program, so it has to end with status 0.
  kill(server.pid, SIGTERM);
  EXPECT_EQ(exitStatus(server), 0);
}

}  // namespace

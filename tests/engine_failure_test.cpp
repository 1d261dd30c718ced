// SPDX-License-Identifier: GPL-3.0-or-later

// How the commands fail: every marker, piece and slice of every engine broken in turn names
// the engine, the page, the step and the page's address, and the user's line says the same;
// a list that refuses an entry stops the command at that entry.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine_fakes.h"
#include "engines/failure.h"
#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {
namespace {

using ModPub::FromUtf8;

// Builds the numbered addresses and titles of the made-up hot list.
std::u16string number(int n) { return FromUtf8(std::to_string(n)); }

// ---- Intact pages, one set per command ---------------------------------------------------

const std::u16string kHotUrl = u"http://portal.invalid/Book/TopDetail.aspx?TopType=3";
// The addresses are keys of the fake's page table and also the expected fetches, so they must
// match what the command builds character by character: the two words percent-encoded as UTF-8,
// the blanks before them left as they are.
const std::u16string kSoShuSearchUrl =
    u"http://soshu.invalid/Search.aspx?BookName= %E6%98%9F%E6%B2%B3 %E6%97%85%E4%BA%BA";
const std::u16string kSoShuBookUrl = u"http://soshu.invalid/book/77.htm";
// The 101 is the number behind the tab in the entry that run selects in the second list.
const std::u16string kSoShuDirectoryUrl =
    u"http://soshu.invalid/ReadDirectory.aspx?DirectoryID=101";
const std::u16string kSoDuSearchUrl =
    u"http://sodu.invalid/searchname.aspx?wd= %E6%98%9F%E6%B2%B3 %E6%97%85%E4%BA%BA";
// The pages' own links carry wd=x, while these addresses repeat the full search words. Only the
// page number is taken from a link, and the rest is built from the search address.
const std::u16string kSoDuPage2Url = kSoDuSearchUrl + u"&how=2&pageid=2";
const std::u16string kSoDuPage3Url = kSoDuSearchUrl + u"&how=2&pageid=3";
const std::u16string kSoDuBookUrl = u"http://b.invalid/mulu_77.html";
// The book page links to this relative name, and a command that follows the link must arrive at
// exactly this address.
const std::u16string kSoDuPart2Url = u"http://b.invalid/mulu_77_2.html";

// Six links per row; the second of each row names the book.
std::u16string hotPage() {
  // The text ends inside an opened anchor. Each round of the loop completes that anchor and opens
  // the next one, so round j supplies link j.
  std::u16string section = u"<b>操作</b></td></tr><tr><td><a ";
  for (int j = 1; j <= 86; ++j) {
    // True for j = 2, 8, 14 up to 86, which makes rows 0 to 14 and the titles 热书1 to 热书15. The
    // loop stops at 86 because that link carries the last title; with one link fewer, piece 86 is
    // missing, as HotTooFewLinks expects.
    if (j >= 2 && (j - 2) % 6 == 0) {
      const int row = (j - 2) / 6;
      section += uR"(href="/b/)" + number(row) + uR"(" class="name">热书)" + number(row + 1) +
                 u"</a></td><td><a ";
    } else {
      section += uR"(href="/x/)" + number(j) + uR"(">详</a> <a )";
    }
  }
  // The markers that bound the section are 操作 in bold at its start and the footer comment at its
  // end. Both must be present for the section to be cut.
  return u"<html><table><tr><td>" + section + u"</td></tr></table><!--页脚分页--></html>";
}

// Two records, so that a break in the second shows that failures inside the list are found as
// well. The blank in the closing "<table >" is part of the end marker, and a plain "<table>" does
// not count.
const std::u16string kSoShuResults =
    uR"(<tr><td>书名：<a href="b/1.htm">甲书</a></td><td>作者：甲</td></tr>)"
    uR"(<tr><td>书名：<a href="b/2.htm">乙书</a></td><td>作者：乙</td></tr></table><table >)";
// The site list runs from the word red to stv.js. Each slist call gives a site's number and its
// name, which end up in the list as name, tab, number.
const std::u16string kSoShuBook =
    uR"(<font class=red>结果</font><script>slist(101,'站甲','u1');slist(102,'站乙','u2');)"
    uR"(slist(103,'站丙','u3');</script><script src=stv.js></script>)";
// Only the frame named Main leads to the catalogue. The Top frame is there to be passed over.
const std::u16string kSoShuDirectory =
    uR"(<frameset><frame name="Top" src="top.htm"><frame name="Main" )"
    uR"(src="http://cat.invalid/b/1/"></frameset>)";

// A result that fits on one page. Only 甲 and 乙 have an href; the other anchors are the page's
// surroundings. SoDuLinkStart takes the href away from 乙 and expects an error, so a book's anchor
// without an address is not skipped silently.
const std::u16string kSoDuSingle =
    uR"(<table><tr><td>关键字：星河<a>头</a><a href=http://b.invalid/1.html>甲</a><a>新</a>)"
    uR"(<a href=http://b.invalid/2.html>乙</a><a>尾</a><a>尾</a><p align=center>共1页</p>)";

std::u16string row(std::u16string_view title) {
  return uR"(<tr><td>&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/)" + std::u16string(title) +
         u".html>" + std::u16string(title) + u"</a></td></tr>";
}

// One result row between the fixed heading rows and the closing rows. The pager, which decides
// whether there is another page, goes between the centred paragraph tag and its end.
std::u16string pagingPage(std::u16string_view title, std::u16string_view pager) {
  return uR"(<table><tr><td>关键字：星河</td></tr><tr><th>书名</th></tr><tr><th>作者</th></tr>)"
         uR"(<tr><th>更新</th></tr><tr><th>状态</th></tr>)" +
         row(title) + uR"(<tr><td>合计</td></tr><tr><td>页码</td></tr><tr><td>尾<p align=center>)" +
         std::u16string(pager) + u"</p>";
}

// The blue font tag around 下一页 is part of the marker that the next link is found by. SoDuNextLink
// changes only the colour and expects the marker to be reported missing.
std::u16string nextLink(std::u16string_view id) {
  return uR"(<a href="searchname.aspx?wd=x&how=2&pageid=)" + std::u16string(id) +
         uR"("><font color=blue>下一页</font></a>)";
}

std::u16string site(std::u16string_view link, std::u16string_view name) {
  return u"<tr><td><a href=" + std::u16string(link) +
         u" target=_blank>第一章</a></td><td><a href=http://sodu.invalid/go/1 class=tl>" +
         std::u16string(name) + u"</a><td class=xt>12:00</td></tr>";
}

// The eight links at the end belong to no site and must add no entry to the list.
std::u16string sitesPage(std::u16string_view sites) {
  std::u16string page = u"<table>" + std::u16string(sites);
  for (int i = 0; i < 8; ++i) page += u"<a href=/p>页</a>";
  return page + u"</table>";
}

// ---- The table ---------------------------------------------------------------------------

enum class Command { HotList, SoShuSearch, SoShuSites, SoShuOpen, SoDuSearch, SoDuSites };

// One way of breaking one page, together with everything the failure must then say. The cases are
// plain data: LayoutBreak applies the replacement to the intact page and runs the command.
struct BreakCase {
  const char* name;
  Command command;
  // The replacement is made in the page stored under this address, so a wrong address in a case
  // throws in SetUp and does not pass by accident.
  std::u16string url;       // the page broken, and the address the failure must name
  // Since every occurrence changes, from must be long enough to hit only the record meant. In the
  // hot list, "热书3</a>" breaks the third title and leaves the others intact.
  std::u16string from, to;  // every occurrence of from in that page becomes to
  const char16_t* engine;
  const char16_t* page;
  const char16_t* step;
  LayoutFault fault;
  // For NotWebAddress this is the refused text itself, for example httpcat.
  const char16_t* marker;  // the marker the failure names, "" for a piece or a slice
  // The whole line shown to the user. It names engine, page and fault but not the address, which
  // appears in the detail text only.
  const char16_t* message;
};

// Every command's pages, intact: the SoDu search pages through three result pages unless
// singlePage.
class CommandPages : public fakes::EngineTest {
 protected:
  void setPages(bool singlePage) {
    // Assigns the whole table, so a second call leaves nothing of the first behind.
    w.pages = {
        {kHotUrl, hotPage()},
        {kSoShuSearchUrl, kSoShuResults},
        {kSoShuBookUrl, kSoShuBook},
        {kSoShuDirectoryUrl, kSoShuDirectory},
        {kSoDuBookUrl,
         sitesPage(site(u"http://a.invalid/1/", u"站甲") + site(u"http://b.invalid/2/", u"站乙") +
                   u"<a href=mulu_77_2.html>2</a>")},
        {kSoDuPart2Url, sitesPage(site(u"http://c.invalid/3/", u"站丙"))},
    };
    // Both forms of the search answer live under the same address, so only one of them can be set
    // at a time.
    if (singlePage) {
      w.pages[kSoDuSearchUrl] = kSoDuSingle;
    } else {
      // The pages form a chain: the first links to number 2, the second to number 3, and the third
      // has 下一页 as plain text in a cell, without a link, which ends the paging.
      w.pages[kSoDuSearchUrl] = pagingPage(u"甲", nextLink(u"2"));
      w.pages[kSoDuPage2Url] = pagingPage(u"乙", nextLink(u"3"));
      w.pages[kSoDuPage3Url] = pagingPage(u"丙", u"<td>下一页</td>");
    }
  }

  // Starts a command the way the window would, choosing first the list entry it works on. The two
  // searches and the hot list need no entry.
  void run(Command command) {
    switch (command) {
      case Command::HotList:
        return GetHotBook(w);
      case Command::SoShuSearch:
        return GetBNameSoShu(w);
      case Command::SoShuSites:
        // The part behind the tab is the relative address of the book page, which the command
        // completes to kSoShuBookUrl.
        w.list1.select(u"星河旅人\tbook/77.htm");
        return BNameClick_SoShu(w);
      case Command::SoShuOpen:
        // The sites' list carries the number, not an address; 101 becomes the DirectoryID of the
        // directory page.
        w.list2.select(u"站甲\t101");
        return LoadWed_SoShu(w);
      case Command::SoDuSearch:
        return GetBookName_SoDu(w);
      case Command::SoDuSites:
        // In contrast to the other engine, an entry here holds the full address of the book page.
        w.list1.select(u"星河旅人\t" + kSoDuBookUrl);
        return BNameClick_SoDu(w);
    }
  }
};

class LayoutBreak : public CommandPages, public ::testing::WithParamInterface<BreakCase> {
 protected:
  void SetUp() override {
    // Cases on the first search page use the single-page answer. A case on page 2 needs the paged
    // set, or the broken page would never be fetched.
    setPages(GetParam().command == Command::SoDuSearch && GetParam().url == kSoDuSearchUrl);
    std::u16string& broken = w.pages.at(GetParam().url);
    const std::u16string before = broken;
    broken = ModPub::ReplaceAll(broken, GetParam().from, GetParam().to);
    // Fatal in SetUp, so Googletest skips the test body. Without it, a case whose from text no
    // longer occurs in the page would be reported as a command that failed to fail, which hides
    // the real cause.
    ASSERT_NE(broken, before) << "the break changes nothing";
  }
  // This hides the inherited overload, so the base version has to be named in full.
  void run() { CommandPages::run(GetParam().command); }
};

// Only LayoutError is caught. An exception of another type leaves the body, and Googletest reports
// it as a failure of this case.
TEST_P(LayoutBreak, NamesEnginePageStepAndAddress) {
  const BreakCase& c = GetParam();
  try {
    run();
    // Reached only when the command ran through, which means that the broken page was accepted.
    ADD_FAILURE() << "no failure";
  } catch (const LayoutError& e) {
    EXPECT_EQ(e.engine(), c.engine);
    EXPECT_EQ(e.page(), c.page);
    EXPECT_EQ(e.step(), c.step);
    EXPECT_EQ(e.fault(), c.fault);
    EXPECT_EQ(e.marker(), c.marker);
    EXPECT_EQ(e.url(), c.url);
    EXPECT_EQ(DescribeLayoutFailure(e), c.message);
    // The detail is made for diagnosis and must hold what the user's line leaves out: the page's
    // address, the step and the exception's own text.
    const std::string detail = LayoutFailureDetail(e);
    EXPECT_NE(detail.find(ModPub::ToUtf8(c.url)), std::string::npos) << detail;
    EXPECT_NE(detail.find(ModPub::ToUtf8(c.step)), std::string::npos) << detail;
    EXPECT_NE(detail.find(e.what()), std::string::npos) << detail;
  }
}

// Shortens the table, where a missing marker is the usual fault.
constexpr auto kMissing = LayoutFault::MissingMarker;

// Pieces are counted from 0 in the messages: cutting (102) at commas gives piece 0 alone, so piece
// 1 is reported missing. Most replacements keep the rest of the page usable, so that the command
// gets as far as the step named. SoShuBlockEndFirst is the case of order: both markers are
// present, but the end stands before the start. When an engine changes a marker, a step name or a
// message, the row here must change with it.
INSTANTIATE_TEST_SUITE_P(
    Breaks, LayoutBreak,
    ::testing::Values(
        // Hot list.
        BreakCase{"HotSectionStart", Command::HotList, kHotUrl, u"<b>操作</b>", u"<b>操</b>",
                  u"热门小说", u"热门榜页", u"热门榜区", kMissing, u"<b>操作</b>",
                  u"热门小说 · 热门榜页：找不到“<b>操作</b>”标记。"},
        BreakCase{"HotSectionEnd", Command::HotList, kHotUrl, u"<!--页脚分页-->", u"<!---->",
                  u"热门小说", u"热门榜页", u"热门榜区", kMissing, u"<!--页脚分页-->",
                  u"热门小说 · 热门榜页：找不到“<!--页脚分页-->”标记。"},
        BreakCase{"HotTooFewLinks", Command::HotList, kHotUrl, uR"(href="/x/85")", u"src",
                  u"热门小说", u"热门榜页", u"热门榜链接", LayoutFault::MissingPiece, u"",
                  u"热门小说 · 热门榜页：“热门榜链接”缺少第 86 段。"},
        BreakCase{"HotTitleName", Command::HotList, kHotUrl, u"class=\"name\">热书3<",
                  u"class=\"x\">热书3<", u"热门小说", u"热门榜页", u"热门书名", kMissing, u"name",
                  u"热门小说 · 热门榜页：找不到“name”标记。"},
        BreakCase{"HotTitleEnd", Command::HotList, kHotUrl, u"热书3</a>", u"热书3</b>", u"热门小说",
                  u"热门榜页", u"热门书名", kMissing, u"</a>",
                  u"热门小说 · 热门榜页：找不到“</a>”标记。"},
        BreakCase{"HotTitleShort", Command::HotList, kHotUrl, u"\" class=\"name\">热书3",
                  u"\" name>", u"热门小说", u"热门榜页", u"热门书名", LayoutFault::OutOfRange, u"",
                  u"热门小说 · 热门榜页：“热门书名”太短，无法截取。"},
        // SoShu title search.
        BreakCase{"SoShuBlockStart", Command::SoShuSearch, kSoShuSearchUrl, u"书名：", u"书：",
                  u"搜书引擎", u"搜索结果页", u"搜索结果区", kMissing, u"书名：",
                  u"搜书引擎 · 搜索结果页：找不到“书名：”标记。"},
        BreakCase{"SoShuBlockEnd", Command::SoShuSearch, kSoShuSearchUrl, u"<table >", u"<table>",
                  u"搜书引擎", u"搜索结果页", u"搜索结果区", kMissing, u"<table >",
                  u"搜书引擎 · 搜索结果页：找不到“<table >”标记。"},
        BreakCase{"SoShuBlockEndFirst", Command::SoShuSearch, kSoShuSearchUrl, u"<tr><td>书名：",
                  u"<table ><tr><td>书名：", u"搜书引擎", u"搜索结果页", u"搜索结果区",
                  LayoutFault::MarkersReversed, u"<table >",
                  u"搜书引擎 · 搜索结果页：“<table >”标记出现在“书名：”之前。"},
        BreakCase{"SoShuRecordAuthor", Command::SoShuSearch, kSoShuSearchUrl, u"作者：乙",
                  u"著：乙", u"搜书引擎", u"搜索结果页", u"书名记录", kMissing, u"作者",
                  u"搜书引擎 · 搜索结果页：找不到“作者”标记。"},
        BreakCase{"SoShuAnchor", Command::SoShuSearch, kSoShuSearchUrl, uR"(<a href="b/2.htm")",
                  uR"(<a  href="b/2.htm")", u"搜书引擎", u"搜索结果页", u"书页链接", kMissing,
                  u"<a href=", u"搜书引擎 · 搜索结果页：找不到“<a href=”标记。"},
        BreakCase{"SoShuAnchorShort", Command::SoShuSearch, kSoShuSearchUrl, uR"("b/2.htm")", u"x",
                  u"搜书引擎", u"搜索结果页", u"书页链接", LayoutFault::OutOfRange, u"",
                  u"搜书引擎 · 搜索结果页：“书页链接”太短，无法截取。"},
        BreakCase{"SoShuTitleEnd", Command::SoShuSearch, kSoShuSearchUrl, u"乙书</a>", u"乙书</b>",
                  u"搜书引擎", u"搜索结果页", u"书名", kMissing, u"</a>",
                  u"搜书引擎 · 搜索结果页：找不到“</a>”标记。"},
        // SoShu carrying sites.
        BreakCase{"SoShuSiteBlockStart", Command::SoShuSites, kSoShuBookUrl, u"red", u"blue",
                  u"搜书引擎", u"书页", u"收录网站区", kMissing, u"red",
                  u"搜书引擎 · 书页：找不到“red”标记。"},
        BreakCase{"SoShuSiteBlockEnd", Command::SoShuSites, kSoShuBookUrl, u"stv.js", u"s.js",
                  u"搜书引擎", u"书页", u"收录网站区", kMissing, u"stv.js",
                  u"搜书引擎 · 书页：找不到“stv.js”标记。"},
        BreakCase{"SoShuSiteWithoutComma", Command::SoShuSites, kSoShuBookUrl, u"(102,'站乙','u2')",
                  u"(102)", u"搜书引擎", u"书页", u"收录网站记录", LayoutFault::MissingPiece, u"",
                  u"搜书引擎 · 书页：“收录网站记录”缺少第 1 段。"},
        BreakCase{"SoShuSiteNameShort", Command::SoShuSites, kSoShuBookUrl, u"'站乙'", u"'",
                  u"搜书引擎", u"书页", u"网站名", LayoutFault::OutOfRange, u"",
                  u"搜书引擎 · 书页：“网站名”太短，无法截取。"},
        // SoShu catalogue.
        BreakCase{"SoShuFrames", Command::SoShuOpen, kSoShuDirectoryUrl, u"\"Main\"", u"\"Body\"",
                  u"搜书引擎", u"目录页", u"目录框架", kMissing, u"Main",
                  u"搜书引擎 · 目录页：找不到“Main”标记。"},
        BreakCase{"SoShuFramesEnd", Command::SoShuOpen, kSoShuDirectoryUrl, u"</frameset>",
                  u"</frames>", u"搜书引擎", u"目录页", u"目录框架", kMissing, u"</frameset>",
                  u"搜书引擎 · 目录页：找不到“</frameset>”标记。"},
        BreakCase{"SoShuAddress", Command::SoShuOpen, kSoShuDirectoryUrl, u"http://cat.invalid/",
                  u"ftp://cat.invalid/", u"搜书引擎", u"目录页", u"目录地址", kMissing, u"http",
                  u"搜书引擎 · 目录页：找不到“http”标记。"},
        BreakCase{"SoShuAddressNotWeb", Command::SoShuOpen, kSoShuDirectoryUrl,
                  u"http://cat.invalid/b/1/", u"httpcat", u"搜书引擎", u"目录页", u"目录地址",
                  LayoutFault::NotWebAddress, u"httpcat",
                  u"搜书引擎 · 目录页：“目录地址”不是网址。"},
        BreakCase{"SoShuAddressWithoutHost", Command::SoShuOpen, kSoShuDirectoryUrl,
                  u"http://cat.invalid/b/1/", u"http:///b/1/", u"搜书引擎", u"目录页", u"目录地址",
                  LayoutFault::NotWebAddress, u"http:///b/1/",
                  u"搜书引擎 · 目录页：“目录地址”不是网址。"},
        // SoDu title search, one page.
        BreakCase{"SoDuAreaStart", Command::SoDuSearch, kSoDuSearchUrl, u"关键字", u"关键",
                  u"搜读引擎", u"搜索结果页", u"搜索结果区", kMissing, u"关键字",
                  u"搜读引擎 · 搜索结果页：找不到“关键字”标记。"},
        BreakCase{"SoDuAreaEnd", Command::SoDuSearch, kSoDuSearchUrl, u"<p align=center>", u"<p>",
                  u"搜读引擎", u"搜索结果页", u"搜索结果区", kMissing, u"<p align=center>",
                  u"搜读引擎 · 搜索结果页：找不到“<p align=center>”标记。"},
        BreakCase{"SoDuLinkStart", Command::SoDuSearch, kSoDuSearchUrl, u"href=http://b.invalid/2",
                  u"src=http://b.invalid/2", u"搜读引擎", u"搜索结果页", u"书名链接", kMissing,
                  u"href", u"搜读引擎 · 搜索结果页：找不到“href”标记。"},
        BreakCase{"SoDuLinkEnd", Command::SoDuSearch, kSoDuSearchUrl, u"乙</a>", u"乙</b>",
                  u"搜读引擎", u"搜索结果页", u"书名链接", kMissing, u"/a>",
                  u"搜读引擎 · 搜索结果页：找不到“/a>”标记。"},
        BreakCase{"SoDuLinkEquals", Command::SoDuSearch, kSoDuSearchUrl, u"href=http://b.invalid/2",
                  u"href http://b.invalid/2", u"搜读引擎", u"搜索结果页", u"书页地址", kMissing,
                  u"=", u"搜读引擎 · 搜索结果页：找不到“=”标记。"},
        // SoDu title search, paging: the second page breaks.
        BreakCase{"SoDuNextLink", Command::SoDuSearch, kSoDuPage2Url, u"color=blue", u"color=red",
                  u"搜读引擎", u"搜索结果页", u"下一页链接", kMissing,
                  u"<font color=blue>下一页</font></a>",
                  u"搜读引擎 · 搜索结果页：找不到“<font color=blue>下一页</font></a>”标记。"},
        BreakCase{"SoDuNextLinkAtStart", Command::SoDuSearch, kSoDuPage2Url,
                  uR"(<table><tr><td>关键字)", uR"(<font color=blue>下一页</font></a>关键字)",
                  u"搜读引擎", u"搜索结果页", u"下一页链接", LayoutFault::OutOfRange, u"",
                  u"搜读引擎 · 搜索结果页：“下一页链接”太短，无法截取。"},
        BreakCase{"SoDuPageIdWithoutEquals", Command::SoDuSearch, kSoDuPage2Url, u"pageid=3",
                  u"pageid=12345678", u"搜读引擎", u"搜索结果页", u"下一页页码",
                  LayoutFault::MissingPiece, u"",
                  u"搜读引擎 · 搜索结果页：“下一页页码”缺少第 1 段。"},
        BreakCase{"SoDuRowCells", Command::SoDuSearch, kSoDuPage2Url, u".html>乙</a></td>",
                  u".html", u"搜读引擎", u"搜索结果页", u"结果行", LayoutFault::MissingPiece, u"",
                  u"搜读引擎 · 搜索结果页：“结果行”缺少第 3 段。"},
        BreakCase{"SoDuRowLinkShort", Command::SoDuSearch, kSoDuPage2Url,
                  u"&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/乙.html", u"<a href=x", u"搜读引擎",
                  u"搜索结果页", u"书页地址", LayoutFault::OutOfRange, u"",
                  u"搜读引擎 · 搜索结果页：“书页地址”太短，无法截取。"},
        BreakCase{"SoDuRowTitleShort", Command::SoDuSearch, kSoDuPage2Url, u">乙</a></td>",
                  u">a></td>", u"搜读引擎", u"搜索结果页", u"书名", LayoutFault::OutOfRange, u"",
                  u"搜读引擎 · 搜索结果页：“书名”太短，无法截取。"},
        // SoDu carrying sites: the book page, then its continuation page.
        BreakCase{"SoDuSiteLink", Command::SoDuSites, kSoDuBookUrl, u"href=http://b.invalid/2/",
                  u"href=/rel/2/", u"搜读引擎", u"书页", u"网站地址", kMissing, u"http://",
                  u"搜读引擎 · 书页：找不到“http://”标记。"},
        BreakCase{"SoDuSiteLinkEnd", Command::SoDuSites, kSoDuBookUrl, u"/2/ target=_blank>",
                  u"/2/ target=_top>", u"搜读引擎", u"书页", u"网站地址", kMissing,
                  u"target=_blank>", u"搜读引擎 · 书页：找不到“target=_blank>”标记。"},
        BreakCase{"SoDuSiteName", Command::SoDuSites, kSoDuBookUrl, u"class=tl>站乙",
                  u"class=tx>站乙", u"搜读引擎", u"书页", u"网站名", kMissing, u"class=tl>",
                  u"搜读引擎 · 书页：找不到“class=tl>”标记。"},
        BreakCase{"SoDuSiteNameEnd", Command::SoDuSites, kSoDuBookUrl, u"站乙</a><td class=xt>",
                  u"站乙</a><td class=yt>", u"搜读引擎", u"书页", u"网站名", kMissing,
                  u"</a><td class=xt>", u"搜读引擎 · 书页：找不到“</a><td class=xt>”标记。"},
        BreakCase{"SoDuContinuationSiteName", Command::SoDuSites, kSoDuPart2Url, u"class=tl>",
                  u"class=tx>", u"搜读引擎", u"续页", u"网站名", kMissing, u"class=tl>",
                  u"搜读引擎 · 续页：找不到“class=tl>”标记。"}),
    [](const auto& info) { return info.param.name; });

// The continuation key is cut from the book link itself, which then names the failure.
using LayoutErrorTest = fakes::EngineTest;

TEST_F(LayoutErrorTest, SoDuContinuationKeyNamesTheBookLink) {
  // Unlike kSoDuBookUrl, this address has no mulu in it, and that is the marker the continuation
  // key is cut by.
  const std::u16string link = u"http://b.invalid/book/77.html";
  w.list1.select(u"星河旅人\t" + link);
  // The page itself is intact, so the failure can come only from the link.
  w.pages[link] = sitesPage(site(u"http://a.invalid/1/", u"站甲"));
  try {
    BNameClick_SoDu(w);
    ADD_FAILURE() << "no failure";
  } catch (const LayoutError& e) {
    EXPECT_EQ(e.step(), u"续页地址");
    EXPECT_EQ(e.page(), u"书页");
    EXPECT_EQ(e.url(), link);
    EXPECT_EQ(DescribeLayoutFailure(e), u"搜读引擎 · 书页：找不到“mulu”标记。");
  }
  // The site was listed before the continuation key was needed, so it stays in the list although
  // the command failed.
  EXPECT_EQ(w.list2.items, std::vector<std::u16string>{u"站甲\thttp://a.invalid/1/"});
}

// ---- A list that refuses an entry ------------------------------------------------------

// Entries go into the list one at a time, so a list that refuses one (as a bounded list does)
// stops the command there: what it holds stays, and nothing after is fetched or added.
struct RefusalCase {
  const char* name;
  Command command;
  // Also the number of entries that must be left in the list afterwards, since the one that
  // follows is refused.
  std::size_t refuseFrom;  // entries the list takes
  std::vector<std::u16string> listed;
  // Shows where the command stopped: a page that would come after the refused entry must not
  // appear here.
  std::vector<std::u16string> fetched;
};

// Uses the intact pages, so the only thing that can stop a command is the list itself.
class ListRefusal : public CommandPages, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ListRefusal, StopsTheCommandAtTheRefusedEntry) {
  const RefusalCase& c = GetParam();
  setPages(false);
  // Searches fill the first list and the site commands the second. For the hot list this reference
  // is bound but not used, as its titles are kept apart with a limit of their own.
  fakes::VectorList& list =
      c.command == Command::SoShuSearch || c.command == Command::SoDuSearch ? w.list1 : w.list2;
  if (c.command == Command::HotList) {
    w.refuseHotFrom = c.refuseFrom;
  } else {
    list.refuseFrom = c.refuseFrom;
  }
  // The exception must come out of the command unchanged. An engine that caught it, or turned it
  // into a LayoutError, would fail here.
  EXPECT_THROW(run(c.command), fakes::VectorList::ListFull);
  // The list holds exactly the entries taken before the refusal: nothing is rolled back, and no
  // later entry slips in.
  EXPECT_EQ(c.command == Command::HotList ? w.hotTitles : list.items, c.listed);
  EXPECT_EQ(w.fetched, c.fetched);
}

// The limits are set in the middle of the work. In SoDuPaging the one entry of page 1 is taken and
// that of page 2 refused, so two pages have been fetched. In SoDuSites both sites are on the book
// page, so a single fetch is expected.
INSTANTIATE_TEST_SUITE_P(
    Commands, ListRefusal,
    ::testing::Values(
        RefusalCase{"HotList", Command::HotList, 2, {u"热书1", u"热书2"}, {kHotUrl}},
        RefusalCase{"SoShuSearch", Command::SoShuSearch, 1, {u"甲书\tb/1.htm"}, {kSoShuSearchUrl}},
        RefusalCase{"SoShuSites", Command::SoShuSites, 1, {u"站甲\t101"}, {kSoShuBookUrl}},
        // The second result page is refused: the third is never fetched.
        RefusalCase{"SoDuPaging",
                    Command::SoDuSearch,
                    1,
                    {u"甲\thttp://b.invalid/甲.html"},
                    {kSoDuSearchUrl, kSoDuPage2Url}},
        // The book page's second site is refused: the continuation page is never fetched.
        RefusalCase{
            "SoDuSites", Command::SoDuSites, 1, {u"站甲\thttp://a.invalid/1/"}, {kSoDuBookUrl}}),
    [](const auto& info) { return info.param.name; });

// Each result page's entries are in the list before the next page is fetched, so the wait for
// that page shows them.
TEST_F(CommandPages, SoDuPagingListsEachPageBeforeFetchingTheNext) {
  // The paged set is needed, since a single page would show nothing about the order between pages.
  setPages(false);
  GetBookName_SoDu(w);
  // The fake logs list changes and fetches in one sequence, which is what makes their order
  // visible: 甲 is added before page 2 is fetched, and 乙 before page 3. An engine that gathered all
  // pages first would log its fetches in a row.
  EXPECT_EQ(w.log, (std::vector<std::string>{"clear1", "fetch", "add1", "fetch", "add1", "fetch"}));
  EXPECT_EQ(w.fetched, (std::vector<std::u16string>{kSoDuSearchUrl, kSoDuPage2Url, kSoDuPage3Url}));
}

TEST(LayoutFailureText, OtherErrorsHaveNoLayoutLine) {
  // A network failure is not a layout failure, so the user's layout line is empty and the caller
  // has to word the message in another way.
  const ModPub::FetchError fetch("host.invalid", "connection refused");
  EXPECT_EQ(DescribeLayoutFailure(fetch), u"");
  // For other errors the detail falls back to the exception's own text.
  EXPECT_EQ(LayoutFailureDetail(fetch), "connection refused");
  // A bare cut failure knows neither engine nor page. Only once it is reported as a LayoutError is
  // there a line to show.
  const ModPub::CutError cut("piece 3 missing");
  EXPECT_EQ(DescribeLayoutFailure(cut), u"");
}

}  // namespace
}  // namespace engines

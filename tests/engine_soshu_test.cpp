// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/soshu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fakes.h"
#include "support/names.h"
#include "web/modpub.h"

namespace engines {
namespace {

using fakes::FakeWindow;
using Log = std::vector<std::string>;
using Entries = std::vector<std::u16string>;

// Runs the three user steps of the SoShu engine against a fake window whose pages are canned by
// address, then compares lists, captions, messages and the logged order of calls. GetBNameSoShu
// fills list1 with "title TAB link" entries. BNameClick_SoShu follows the selected one, stores its
// title and fills list2 with "site TAB number" entries. LoadWed_SoShu uses the selected site and
// the stored title to fetch a directory page and navigate to the address in its frameset;
// SoShuCatalogueAddress is also tested alone for that cut. A page that cannot be cut as expected
// must end in ModPub::CutError.
constexpr std::u16string_view kNoSite = u"没有搜到收录有此书的网站！";
// " 星河 旅人" as typed, leading space kept, each Chinese character as UTF-8 triplets.
constexpr std::u16string_view kSearchUrl =
    u"http://soshu.invalid/Search.aspx?BookName= %E6%98%9F%E6%B2%B3 %E6%97%85%E4%BA%BA";

using SoShuEngineTest = fakes::EngineTest;

// ---- Title search -----------------------------------------------------------------------

struct TitleCase {
  const char* name;
  std::u16string page;
  // Label, TAB, link, in page order; BNameClick_SoShu later takes the same text apart, so the
  // format is shared between the two steps.
  Entries entries;
};

class SoShuTitleSearch : public SoShuEngineTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(SoShuTitleSearch, ListsOneEntryPerRecord) {
  w.pages[std::u16string(kSearchUrl)] = GetParam().page;
  GetBNameSoShu(w);

  EXPECT_EQ(w.list1.items, GetParam().entries);
  EXPECT_EQ(w.fetched, Entries{std::u16string(kSearchUrl)});
  // The request on its way, the panel up and painted meanwhile, then the page read; the
  // panel down after the last entry.
  EXPECT_EQ(w.started, Entries{std::u16string(kSearchUrl)});
  Log expected{"start", "wait:1", "pump", "fetch"};
  // The count overload repeats "add1" once per expected entry, so two books give start, wait:1,
  // pump, fetch, add1, add1, wait:0.
  expected.insert(expected.end(), GetParam().entries.size(), "add1");
  expected.push_back("wait:0");
  EXPECT_EQ(w.log, expected);
  EXPECT_TRUE(w.infos.empty());
}

// The cases fix how literally the text is cut. The link loses one character at each end whether or
// not it is a quote, so href=b/4.htm comes out as /4.ht. Spaces are trimmed after that, only at
// the ends. An empty label still yields an entry that starts with the TAB, and repeated books are
// not merged.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuTitleSearch,
    ::testing::Values(
        TitleCase{"FirstBookOfBlockIsListed",
                  uR"(<html><tr><td>书名：<a href="b/1.htm">甲书</a></td><td>作者：甲</td></tr>)"
                  uR"(<tr><td>书名：<a href="b/2.htm">乙书</a></td><td>作者：乙</td></tr>)"
                  uR"(</table><table ><tr><td>页脚</td></tr></table>)",
                  {u"甲书\tb/1.htm", u"乙书\tb/2.htm"}},
        TitleCase{"BlockWithoutSeparatorGivesOneEntry",
                  uR"(书名：<a href='b/9.htm'>孤本</a> 作者 无名<table >)",
                  {u"孤本\tb/9.htm"}},
        TitleCase{"UnquotedHrefLosesOneCharacterEachSide",
                  uR"(书名：<a href=b/4.htm>丁书</a>作者<table >)",
                  {u"丁书\t/4.ht"}},
        TitleCase{"OuterSpacesTrimmedInnerKept",
                  uR"(书名：<a href="  b/5 x.htm ">  丙 丁  </a>作者<table >)",
                  {u"丙 丁\tb/5 x.htm"}},
        TitleCase{"AnchorWithoutTextGivesEmptyLabel",
                  uR"(书名：<a href="b/6.htm"></a>作者<table >)",
                  {u"\tb/6.htm"}},
        TitleCase{
            "SameBookTwiceGivesTwoEntries",
            uR"(<td>书名：<a href="b/7.htm">重书</a>作者<td>书名：<a href="b/7.htm">重书</a>作者<table >)",
            {u"重书\tb/7.htm", u"重书\tb/7.htm"}},
        TitleCase{
            "MarkersMatchInCapitals",
            uR"(书名：<A HREF="b/8.htm">戊书</A>作者<B>书名：<A HREF="b/9.htm">己书</A>作者<TABLE >)",
            {u"戊书\tb/8.htm", u"己书\tb/9.htm"}}),
    [](const auto& info) { return info.param.name; });

struct NoResultCase {
  const char* name;
  std::u16string page;
};

class SoShuNoResult : public SoShuEngineTest, public ::testing::WithParamInterface<NoResultCase> {};

// The panel has to go down before the message, so "wait:0" precedes "info" and no "add1" may
// appear at all.
TEST_P(SoShuNoResult, HidesPanelThenShowsMessageUnderFixedTitle) {
  w.pages[std::u16string(kSearchUrl)] = GetParam().page;
  GetBNameSoShu(w);

  EXPECT_TRUE(w.list1.items.empty());
  EXPECT_EQ(w.log, (Log{"start", "wait:1", "pump", "fetch", "wait:0", "info"}));
  // ASSERT rather than EXPECT, because reading infos[0] below is undefined when the vector is
  // empty.
  ASSERT_EQ(w.infos.size(), 1u);
  EXPECT_EQ(w.infos[0].first, u"没有找到类似的书！");
  EXPECT_EQ(w.infos[0].second, u"Talvenor");
}

// The second page holds a complete record as well as the marker and must still list nothing, so
// the marker decides the outcome before any entry is added.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuNoResult,
    ::testing::Values(
        NoResultCase{"MarkerOnly", uR"(<html><p>没有找到类似的书，请换个书名</p></html>)"},
        NoResultCase{"MarkerBesideRecords",
                     uR"(书名：<a href="b/1.htm">甲书</a>作者<table ><p>没有找到类似的书</p>)"}),
    [](const auto& info) { return info.param.name; });

struct TitleErrorCase {
  const char* name;
  std::u16string page;
  Entries kept;  // after the entry that was in the list before the search
};

class SoShuTitleError : public SoShuEngineTest,
                        public ::testing::WithParamInterface<TitleErrorCase> {};

// A failure part way is not rolled back: the search neither clears list1 at the start nor removes
// what it added. The panel is raised once and never lowered on this path, so hiding it is left to
// whoever catches the error.
TEST_P(SoShuTitleError, StopsWithCutErrorKeepingEntriesAndPanel) {
  w.list1.items = {u"旧书\told.htm"};
  w.pages[std::u16string(kSearchUrl)] = GetParam().page;

  EXPECT_THROW(GetBNameSoShu(w), ModPub::CutError);
  Entries expected{u"旧书\told.htm"};
  expected.insert(expected.end(), GetParam().kept.begin(), GetParam().kept.end());
  EXPECT_EQ(w.list1.items, expected);
  EXPECT_EQ(w.waitPanel, std::vector<bool>{true});
  EXPECT_TRUE(w.infos.empty());
}

// Each page breaks the cut at a different place. In TitleContainingAuthorWord the title 作者传 itself
// begins with the word expected after the anchor, so the piece ends too early. In
// PieceWithoutRecordMarker, 书架 shares only its first character with 书名： yet still counts as a
// piece that has to parse. A table marker ahead of the first title fails before anything is
// listed.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuTitleError,
    ::testing::Values(
        TitleErrorCase{
            "LaterPieceWithoutAuthor",
            uR"(书名：<a href="b/1.htm">甲书</a>作者<br>书名：<a href="b/2.htm">乙书</a><table >)",
            {u"甲书\tb/1.htm"}},
        TitleErrorCase{"TableBeforeFirstTitleMarker",
                       uR"(<table ><tr><td>书名：<a href="b/1.htm">甲书</a>作者</td></tr>)",
                       {}},
        TitleErrorCase{
            "AnchorShorterThanTen",
            uR"(书名：<a href="b/1.htm">甲书</a>作者<br>书名：<a href=x>乙书</a>作者<table >)",
            {u"甲书\tb/1.htm"}},
        TitleErrorCase{
            "TitleContainingAuthorWord",
            uR"(书名：<a href="b/1.htm">甲书</a>作者<br>书名：<a href="b/2.htm">作者传</a>作者<table >)",
            {u"甲书\tb/1.htm"}},
        TitleErrorCase{"PieceWithoutRecordMarker",
                       uR"(书名：<a href="b/1.htm">甲书</a>作者<br>书架<table >)",
                       {u"甲书\tb/1.htm"}},
        TitleErrorCase{"EmptyPage", u"", {}}),
    [](const auto& info) { return info.param.name; });

// ---- Carrying sites ---------------------------------------------------------------------

constexpr std::u16string_view kBookUrl = u"http://soshu.invalid/book/77.htm";

struct SitesCase {
  const char* name;
  std::u16string page;
  Entries entries;
  // Selects which ending the test expects: the no-site message, or one "add2" per entry.
  bool noSite;
};

class SoShuSites : public SoShuEngineTest, public ::testing::WithParamInterface<SitesCase> {
 protected:
  // The lookup reads the selected list1 entry, so a selection must exist before each test; its
  // link part book/77.htm is what leads to kBookUrl.
  SoShuSites() { w.list1.select(u"星河旅人\tbook/77.htm"); }
};

TEST_P(SoShuSites, ListsPiecesBetweenSeparatorsOrReportsNone) {
  w.pages[std::u16string(kBookUrl)] = GetParam().page;
  BNameClick_SoShu(w);

  EXPECT_EQ(w.list2.items, GetParam().entries);
  EXPECT_EQ(w.started, Entries{std::u16string(kBookUrl)});
  // Unlike the title search, this step empties its list, and does so after the request has started
  // but before the page is read.
  Log expected{"start", "clear2", "caption", "progress:1", "pump", "fetch"};
  if (GetParam().noSite) {
    // The progress panel goes down before the message here too, and the message carries the
    // window's own caption as its title.
    expected.insert(expected.end(), {"progress:0", "info"});
    ASSERT_EQ(w.infos.size(), 1u);
    EXPECT_EQ(w.infos[0].first, std::u16string(kNoSite));
    EXPECT_EQ(w.infos[0].second, std::u16string(FakeWindow::kCaption));
  } else {
    expected.insert(expected.end(), GetParam().entries.size(), "add2");
    expected.push_back("progress:0");
    EXPECT_TRUE(w.infos.empty());
  }
  EXPECT_EQ(w.log, expected);
}

// The block between "red" and "stv.js" is split at "slist", and the first and last pieces are not
// listed. Records 101 and 102 make three pieces, which counts as no site; adding 103 makes four,
// which lists 101 and 102 and drops 103. The name loses its two enclosing characters and the
// number its opening parenthesis, but spaces stay, as in " 104".
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuSites,
    ::testing::Values(
        SitesCase{"ThreePiecesMeanNoSite",
                  uR"(<font class=red>结果</font><script>slist(101,'站甲','u1');)"
                  uR"(slist(102,'站乙','u2');</script><script src=stv.js></script>)",
                  {},
                  true},
        SitesCase{"FourPiecesGiveTwoSites",
                  uR"(<font class=red>结果</font><script>slist(101,'站甲','u1');)"
                  uR"(slist(102,'站乙','u2');slist(103,'站丙','u3');</script><script src=stv.js>)",
                  {u"站甲\t101", u"站乙\t102"},
                  false},
        SitesCase{
            "EnclosingCharactersDroppedSpacesKept",
            uR"(<b class=red></b>slist( 104,' 站 丁 ','u');slist(105,'','u');slist(0,'尾','u');stv.js)",
            {u" 站 丁 \t 104", u"\t105"},
            false},
        SitesCase{
            "MarkersMatchInCapitals",
            uR"(<B CLASS=RED></B>SLIST(106,'站戊','u');SList(107,'站己','u');slist(0,'尾','u');STV.JS)",
            {u"站戊\t106", u"站己\t107"},
            false}),
    [](const auto& info) { return info.param.name; });

struct SitesErrorCase {
  const char* name;
  std::u16string page;
  // Sites added before the piece that fails; they stay in list2.
  Entries kept;
};

class SoShuSitesError : public SoShuEngineTest,
                        public ::testing::WithParamInterface<SitesErrorCase> {
 protected:
  SoShuSitesError() { w.list1.select(u"星河旅人\tbook/77.htm"); }
};

TEST_P(SoShuSitesError, StopsWithCutErrorKeepingSitesAndPanel) {
  w.pages[std::u16string(kBookUrl)] = GetParam().page;

  EXPECT_THROW(BNameClick_SoShu(w), ModPub::CutError);
  EXPECT_EQ(w.list2.items, GetParam().kept);
  EXPECT_EQ(w.progressPanel, std::vector<bool>{true});
  EXPECT_TRUE(w.infos.empty());
}

// In the first two pages 101 is listed before the bad piece stops the loop, and 103 after it is
// never reached. NameFieldOfOneCharacter leaves a single quote as the name, too short to lose a
// character at each end. Without "stv.js" the block has no end, so not even 101 is listed.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuSitesError,
    ::testing::Values(
        SitesErrorCase{
            "PieceWithoutComma",
            uR"(red slist(101,'站甲','u');slist(nocomma);slist(103,'站丙','u');slist stv.js)",
            {u"站甲\t101"}},
        SitesErrorCase{
            "NameFieldOfOneCharacter",
            uR"(red slist(101,'站甲','u');slist(102,'slist(103,'站丙','u');slist stv.js)",
            {u"站甲\t101"}},
        SitesErrorCase{"PageWithoutBlockEnd", uR"(red slist(101,'站甲');slist;slist)", {}}),
    [](const auto& info) { return info.param.name; });

struct SelectionCase {
  const char* name;
  std::u16string entry;  // empty: nothing selected
  std::u16string bookName;
  std::u16string caption;
  std::u16string url;
};

class SoShuSiteLookupInput : public SoShuEngineTest,
                             public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SoShuSiteLookupInput, StoresTitleWithTabAndFetchesBookPage) {
  const SelectionCase& c = GetParam();
  if (!c.entry.empty()) w.list1.select(c.entry);
  // The bare "slist" at the end supplies the last piece, which is skipped, so the lookup completes
  // without an error whatever the selection was.
  w.pages[c.url] = u"red slist(1,'站','u');slist(2,'站','u');slist stv.js";
  BNameClick_SoShu(w);

  EXPECT_EQ(w.bookName(), c.bookName);
  EXPECT_EQ(w.captions, Entries{c.caption});
  EXPECT_EQ(w.fetched, Entries{c.url});
}

// For LabelWithSpaces the text has 24 characters and the trimmed title, TAB included, has 7, so
// the link is the last 17: a space, the TAB, two spaces, book/78.htm and two spaces. Trimming
// removes only the outer spaces, which leaves the TAB in the address. For TitleEntry 16 minus 5
// gives exactly the 11 characters of book/77.htm.
INSTANTIATE_TEST_SUITE_P(
    Selections, SoShuSiteLookupInput,
    ::testing::Values(SelectionCase{"TitleEntry", u"星河旅人\tbook/77.htm", u"星河旅人\t",
                                    u"正在搜索录有《星河旅人\t》的网站。。。",
                                    u"http://soshu.invalid/book/77.htm"},
                      // The link is the tail as long as the text minus the trimmed title, so label
                      // spaces shift it onto the TAB.
                      SelectionCase{"LabelWithSpaces", u"  星河 旅人 \t  book/78.htm  ",
                                    u"星河 旅人 \t", u"正在搜索录有《星河 旅人 \t》的网站。。。",
                                    u"http://soshu.invalid/\t  book/78.htm"},
                      SelectionCase{"NothingSelected", u"", u"", u"正在搜索录有《》的网站。。。",
                                    u"http://soshu.invalid/"}),
    [](const auto& info) { return info.param.name; });

// ---- Catalogue opening ------------------------------------------------------------------

struct AddressCase {
  const char* name;
  std::u16string page;
  std::u16string address;
};

class SoShuCatalogue : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SoShuCatalogue, CutsAddressDroppingOneCharacter) {
  EXPECT_EQ(SoShuCatalogueAddress(GetParam().page), GetParam().address);
}

// The character before the closing bracket is dropped as if it were a quote, so an unquoted
// address loses its final slash. The source is taken from the Main frame, not from the Top frame
// before it, and MAINFRAME matches as well.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuCatalogue,
    ::testing::Values(
        AddressCase{"Quoted",
                    uR"(<frameset rows="0,*"><frame name="Top" src="top.htm"><frame name="Main" )"
                    uR"(src="http://cat.invalid/b/1/"></frameset>)",
                    u"http://cat.invalid/b/1/"},
        AddressCase{"UnquotedLosesLastCharacter",
                    uR"(<frameset><frame name=Main src=http://cat.invalid/b/2/></frameset>)",
                    u"http://cat.invalid/b/2"},
        AddressCase{
            "CapitalsAndLongerWord",
            uR"(<FRAMESET><FRAME NAME=MAINFRAME SRC="HTTPS://CAT.INVALID/B/3/"></FRAMESET>)",
            u"HTTPS://CAT.INVALID/B/3/"}),
    [](const auto& info) { return info.param.name; });

class SoShuCatalogueError : public ::testing::TestWithParam<std::u16string> {};

TEST_P(SoShuCatalogueError, FailsOnUnexpectedFrameset) {
  EXPECT_THROW(SoShuCatalogueAddress(GetParam()), ModPub::CutError);
}

// In the first page the Main frame has no source of its own, and the one in the next frame must
// not be used instead. The names below pair with these values by position, so keep both lists in
// the same order.
INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuCatalogueError,
    ::testing::Values(uR"(<frame name="Main"><frame src="http://cat.invalid/1/"></frameset>)",
                      uR"(<frame name="Main" src="http://cat.invalid/1/">)",
                      uR"(<frame name="Top" src="http://cat.invalid/1/"></frameset>)", u""),
    testsupport::Named({"MainFrameWithoutSource", "NoFramesetEnd", "NoMainFrame", "EmptyPage"}));

constexpr std::u16string_view kDirectoryUrl =
    u"http://soshu.invalid/ReadDirectory.aspx?DirectoryID=101";

TEST_F(SoShuEngineTest, OpeningShowsCaptionThenNavigatesToCatalogue) {
  w.list2.select(u" 站甲 \t 101 ");
  // The title keeps its trailing TAB, as BNameClick_SoShu stores it, which is why the TAB shows up
  // in the expected caption.
  w.bookName() = u"星河旅人\t";
  w.pages[std::u16string(kDirectoryUrl)] =
      uR"(<frameset><frame name="Main" src="http://cat.invalid/b/1/"></frameset>)";
  LoadWed_SoShu(w);

  EXPECT_EQ(w.webName(), u"站甲");
  EXPECT_EQ(w.captions, Entries{u"正在载入<站甲>的小说《星河旅人\t》"});
  EXPECT_EQ(w.fetched, Entries{std::u16string(kDirectoryUrl)});
  EXPECT_EQ(w.navigated, Entries{u"http://cat.invalid/b/1/"});
  // The panel stays up for the pane to hide.
  EXPECT_EQ(w.started, Entries{std::u16string(kDirectoryUrl)});
  EXPECT_EQ(w.log, (Log{"start", "caption", "progress:1", "pump", "fetch", "navigate"}));
}

class SoShuRefusedAddress : public SoShuEngineTest,
                            public ::testing::WithParamInterface<std::u16string> {};

// The directory page is served normally, so the error has to come from the address itself, before
// navigation is attempted.
TEST_P(SoShuRefusedAddress, NeverReachesThePane) {
  w.list2.select(u"站甲\t101");
  w.pages[std::u16string(kDirectoryUrl)] = GetParam();

  EXPECT_THROW(LoadWed_SoShu(w), ModPub::CutError);
  EXPECT_TRUE(w.navigated.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SoShuRefusedAddress,
    ::testing::Values(uR"(<frame name="Main" src="httpfoo:bar"></frameset>)",
                      uR"(<frame name="Main" src="http:/cat.invalid/"></frameset>)",
                      uR"(<frame name="Main" src="https:cat.invalid"></frameset>)"),
    testsupport::Named({"OtherScheme", "SingleSlash", "HttpsWithoutSlashes"}));

class SoShuNoSiteChosen : public SoShuEngineTest,
                          public ::testing::WithParamInterface<std::u16string> {};

// An entry that gives no site ends the call quietly: no request, caption, panel or error, and the
// site name stored earlier stays as it was.
TEST_P(SoShuNoSiteChosen, DoesNothing) {
  if (!GetParam().empty()) w.list2.select(GetParam());
  w.webName() = u"旧站";
  LoadWed_SoShu(w);

  EXPECT_TRUE(w.log.empty());
  EXPECT_EQ(w.webName(), u"旧站");
}

// "站甲 101" has a space where the TAB belongs, so it does not count as a site entry. The empty
// string stands for no selection at all.
INSTANTIATE_TEST_SUITE_P(Selections, SoShuNoSiteChosen, ::testing::Values(u"", u"站甲 101", u"   "),
                         testsupport::Named({"NothingSelected", "NoTab", "SpacesOnly"}));

}  // namespace
}  // namespace engines

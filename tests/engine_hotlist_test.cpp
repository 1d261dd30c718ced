// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/hotlist.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_fakes.h"
#include "web/modpub.h"

namespace engines {
namespace {

using Titles = std::vector<std::u16string>;

std::u16string number(int n) { return ModPub::FromUtf8(std::to_string(n)); }

// Each field changes one thing about the fixture page. The defaults give just the 15 titles
// wanted: 86 markers make pieces 0 to 86, and titles sit in pieces 2 + 6 * row, the last at 2 + 6
// * 14 = 86.
struct TopList {
  int hrefs = 86;  // the section splits into hrefs + 1 pieces
  std::u16string word = u"href";
  std::map<int, std::u16string> titleText{};   // row -> text between the anchor's tags
  std::map<int, std::u16string> titlePiece{};  // row -> whole piece, for malformed anchors
};

// Six links per row; the second of each row, piece 2, 8, 14, ..., names the book.
std::u16string topListPage(const TopList& t) {
  std::u16string section = uR"(<b>操作</b></td></tr><tr><td><a )";
  for (int j = 1; j <= t.hrefs; ++j) {
    // The marker goes in front of piece j, so a split at it puts this turn's text at index j.
    // Whatever precedes the first marker is piece 0.
    section += t.word;
    const int row = (j - 2) / 6;
    if (j >= 2 && (j - 2) % 6 == 0) {
      if (const auto it = t.titlePiece.find(row); it != t.titlePiece.end()) {
        section += it->second;
        continue;
      }
      const auto text = t.titleText.find(row);
      // Ends with an open anchor tag, which the next marker completes. Row 0 is titled 热书1 by
      // default, in step with what numbered() gives.
      section += uR"(="/b/)" + number(row) + uR"(" class="name">)" +
                 (text != t.titleText.end() ? text->second : u"热书" + number(row + 1)) +
                 uR"(</a></td><td><a )";
    } else {
      section += uR"(="/x/)" + number(j) + uR"(">详</a> <a )";
    }
  }
  return u"<html><table><tr><td>" + section + u"</td></tr></table><!--页脚分页--></html>";
}

Titles numbered(int count) {
  Titles titles;
  for (int k = 1; k <= count; ++k) titles.push_back(u"热书" + number(k));
  return titles;
}

// titles holds the entries expected even when fails is true: the parser hands back what it read
// before the failure together with the error, rather than throwing.
struct HotCase {
  const char* name;
  TopList list;
  Titles titles;
  bool fails;
};

class HotList : public ::testing::TestWithParam<HotCase> {};

TEST_P(HotList, GivesTitlesInOrderUpToTheFirstFailure) {
  const Parsed parsed = ParseHotList(topListPage(GetParam().list));
  EXPECT_EQ(parsed.error.has_value(), GetParam().fails);
  EXPECT_EQ(parsed.entries, GetParam().titles);
}

// Works on its own copy. index counts from 0 and is not checked, so it must be below the size:
// index 2 replaces 热书3.
Titles withTitle(Titles titles, std::size_t index, std::u16string title) {
  titles[index] = std::move(title);
  return titles;
}

// With 85 markers the last piece is 85, so the fifteenth title's piece 86 is missing and 14 titles
// remain. With 110, pieces 92, 98, 104 and 110 hold titles too, but must not show up in the
// result. Row 3's malformed piece leaves the titles of rows 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Pages, HotList,
    ::testing::Values(HotCase{"EightySevenPiecesGiveFifteen", {}, numbered(15), false},
                      HotCase{"LaterPiecesIgnored", {.hrefs = 110}, numbered(15), false},
                      HotCase{
                          "EightySixPiecesFailAfterFourteen", {.hrefs = 85}, numbered(14), true},
                      HotCase{"HrefInCapitals", {.word = u"HREF"}, numbered(15), false},
                      HotCase{"SixCharacterCutGivesEmptyTitle",
                              {.titleText = {{2, u""}}},
                              withTitle(numbered(15), 2, u""),
                              false},
                      HotCase{"SpacesAroundTitleRemoved",
                              {.titleText = {{0, u"  星 河  "}}},
                              withTitle(numbered(15), 0, u"星 河"),
                              false},
                      HotCase{"CutShorterThanSixFails",
                              {.titlePiece = {{3, uR"(="/b/3" name></a><a )"}}},
                              numbered(3),
                              true}),
    [](const auto& info) { return info.param.name; });

TEST(HotListPage, WithoutSectionEndGivesNothing) {
  std::u16string page = topListPage({});
  // Only the end marker goes; the 15 titles are still on the page. Even so no entries may come
  // back, unlike a failure at a later piece, which keeps the earlier ones.
  page = ModPub::ReplaceAll(page, u"<!--页脚分页-->", u"");
  const Parsed parsed = ParseHotList(page);
  EXPECT_TRUE(parsed.error.has_value());
  EXPECT_TRUE(parsed.entries.empty());
}

TEST(HotListWindow, FetchesTopListIntoWindow) {
  fakes::ScopedEndpoints endpoints;
  fakes::FakeWindow w;
  const std::u16string url = u"http://portal.invalid/Book/TopDetail.aspx?TopType=3";
  w.pages[url] = topListPage({});
  GetHotBook(w);

  EXPECT_EQ(w.fetched, Titles{url});
  EXPECT_EQ(w.hotTitles, numbered(15));
}

TEST(HotListWindow, KeepsTitlesBeforeFailureThenRaisesIt) {
  fakes::ScopedEndpoints endpoints;
  fakes::FakeWindow w;
  const std::u16string url = u"http://portal.invalid/Book/TopDetail.aspx?TopType=3";
  w.pages[url] = topListPage({.hrefs = 85});
  EXPECT_THROW(GetHotBook(w), ModPub::CutError);
  EXPECT_EQ(w.hotTitles, numbered(14));
  // One fetch, then 14 additions and nothing else: the engine makes no message or panel call on
  // the way out, as the error is left to the caller.
  std::vector<std::string> log{"fetch"};
  log.insert(log.end(), 14, "hot");
  EXPECT_EQ(w.log, log);
}

// A pop-up's load takes the page the main window fetched last, for up to a minute: each
// window gets its own titles, the portal one request at most.
TEST(HotListWindow, PopupsReuseTheKeptPageForAMinute) {
  struct Case {
    const char* name;
    std::chrono::seconds age;  // of the main window's fetch when the pop-ups load
    bool mainFails;
    std::size_t furtherFetches;  // by the three pop-ups together
    bool popupsFill;
  };
  // Past the limit there is one further fetch, not three: the first pop-up's page is kept in turn
  // and serves the other two. A failure is kept as well, so a recent one makes the pop-ups fail
  // without a request.
  const Case cases[] = {
      {"Fresh", std::chrono::seconds(0), false, 0, true},
      {"AlmostAMinute", kHotListKept - std::chrono::seconds(1), false, 0, true},
      {"OlderThanAMinute", kHotListKept + std::chrono::seconds(1), false, 1, true},
      {"FailedMomentsAgo", std::chrono::seconds(0), true, 0, false},
      {"FailedLongAgo", kHotListKept + std::chrono::seconds(1), true, 1, true},
  };
  const std::u16string url = u"http://portal.invalid/Book/TopDetail.aspx?TopType=3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::ScopedEndpoints endpoints;
    // The kept result outlives the window that fetched it, so one left by an earlier case or test
    // could otherwise answer here.
    ForgetKeptHotList();
    fakes::FakeWindow main;
    if (c.mainFails) {
      EXPECT_THROW(GetHotBook(main), ModPub::FetchError);
    } else {
      main.pages[url] = topListPage({});
      GetHotBook(main);
    }
    AgeKeptHotList(c.age);
    std::size_t fetches = 0;
    // The titles of the page fetched last: the main window's, then a pop-up's own fetch.
    std::optional<Titles> last;
    if (!c.mainFails) last = numbered(15);
    for (int i = 0; i < 3; ++i) {
      fakes::FakeWindow popup;
      // The first title differs from the main window's 热书1, so a pop-up's list shows whose fetch
      // it came from.
      popup.pages[url] = topListPage({.titleText = {{0, u"新书"}}});
      if (c.popupsFill) {
        GetHotBookReusing(popup);
        EXPECT_EQ(popup.hotTitles.size(), 15u);
      } else {
        EXPECT_THROW(GetHotBookReusing(popup), std::runtime_error);
        EXPECT_TRUE(popup.hotTitles.empty());
      }
      fetches += popup.fetched.size();
      if (!popup.fetched.empty()) last = withTitle(numbered(15), 0, u"新书");
      if (c.popupsFill) {
        EXPECT_EQ(popup.hotTitles, last) << "the page fetched last";
      }
    }
    EXPECT_EQ(fetches, c.furtherFetches);
  }
  ForgetKeptHotList();
}

}  // namespace
}  // namespace engines

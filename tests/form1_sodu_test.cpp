// SPDX-License-Identifier: GPL-3.0-or-later

// The SoDu engine end to end through the main window against the sample sites.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using ModPub::FromUtf8;
using testsupport::MessageRecorder;
using testsupport::pumpUntil;

// Drives SoDu searches, title lookups and site openings through Form1 and checks the lists, the
// messages and the requests that reached the sample sites. The helper search picks OpSD and runs
// the command, and chooseBook goes on to double-click the matching title. The site list then holds
// entries of a label, a TAB and the link that a second double-click opens in the pane. The sites'
// request log gathers over a whole test, so tests clear it before the step they want to count.
class SoDuWindowTest : public testsupport::SampleSitesWindowTest {
 protected:
  void search(std::string_view text) {
    form->Text1().setText(u16(text));
    form->OpSD().setValue(true);
    form->Command1_Click();
  }

  void chooseBook(const sample::Book& book) {
    search(book.title);
    for (int i = 0; i < form->List1().count(); ++i) {
      if (label(form->List1().item(i)) == u16(book.title)) {
        form->List1().select(i);
        form->OpSH().setValue(true);  // the double-click follows the last search, not this
        form->List1_DblClick();
        return;
      }
    }
    // A non-fatal failure: the calling test goes on, with the lookup never started.
    ADD_FAILURE() << "not listed: " << book.title;
  }
};

TEST_F(SoDuWindowTest, PagedSearchListsEveryPageButTheLast) {
  search(sample::kCommonQuery);
  EXPECT_EQ(form->SoE(), 1);
  const auto matches = sample::booksMatching(sample::kCommonQuery);
  // More than two full pages means at least three pages, so there is a middle page besides the
  // first and the last.
  ASSERT_GT(matches.size(), static_cast<std::size_t>(2 * sample::kSoDuPageSize));
  // Every page that has a further page is listed; the last one is fetched, not listed.
  const int pages =
      static_cast<int>((matches.size() + sample::kSoDuPageSize - 1) / sample::kSoDuPageSize);
  EXPECT_EQ(sites.requestCount("/sodu/searchname.aspx"), pages);
  const int listed = (pages - 1) * sample::kSoDuPageSize;
  ASSERT_EQ(form->List1().count(), listed);
  for (int i = 0; i < listed; ++i) {
    EXPECT_EQ(label(form->List1().item(i)), u16(matches[static_cast<std::size_t>(i)]->title));
  }
  EXPECT_FALSE(form->PicSo().isVisible()) << "the SoDu search never shows the wait panel";
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());
  for (const std::string& r : sites.requests()) {
    // Requests without a page number are passed over; one that has a pageid must carry how=2
    // directly before it.
    if (r.find("pageid=") != std::string::npos) {
      EXPECT_NE(r.find("&how=2&pageid="), std::string::npos) << r;
    }
  }
}

TEST_F(SoDuWindowTest, SinglePageSearchFetchesOnePage) {
  search(sample::kSeveralQuery);
  EXPECT_EQ(sites.requestCount("/sodu/searchname.aspx"), 1);
  EXPECT_EQ(form->List1().count(),
            static_cast<int>(sample::booksMatching(sample::kSeveralQuery).size()));
}

TEST_F(SoDuWindowTest, NoMatchListsNothingAndSaysNothing) {
  // A leftover entry shows that the search empties the list even when it finds nothing to put
  // there.
  form->List1().addItem(u"旧条目\tx");
  search(sample::kNoMatchQuery);
  EXPECT_EQ(form->List1().count(), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SoDuWindowTest, RepeatingPagingLoopEnds) {
  search(sample::kSoDuLoopQuery);
  EXPECT_FALSE(form->isBusy());
  EXPECT_FALSE(form->Timer2().isEnabled());
  // The bound is what shows that the loop was cut short; a count of requests that kept growing
  // would fail here.
  EXPECT_LE(sites.requestCount("/sodu/searchname.aspx"), 3);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SoDuWindowTest, TitleLookupUsesSoDuEvenAfterChoosingSoShu) {
  const sample::Book& book = *sample::bookById(sample::kBookWithDuplicateSite);
  chooseBook(book);
  EXPECT_EQ(form->SoE(), 1);
  // chooseBook selected OpSH just before the double-click, so a lookup that followed the button
  // would have reached this path.
  EXPECT_EQ(sites.requestCount("/soshu/"), 0);
  EXPECT_EQ(form->BookName(), u16(book.title) + u"\t");
  // The duplicate row is listed once.
  ASSERT_GT(form->List2().count(), 0);
  for (int i = 0; i < form->List2().count(); ++i) {
    // Starting at i + 1 compares each pair once and never an entry with itself.
    for (int j = i + 1; j < form->List2().count(); ++j) {
      EXPECT_NE(label(form->List2().item(i)), label(form->List2().item(j)));
    }
  }
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
}

TEST_F(SoDuWindowTest, ContinuationPagesAreScannedByTheFirstPagesKeys) {
  struct Case {
    int book;
    bool page2, page3;
  };
  // The second book has no request for page 2 but does have one for page 3, so a missing page must
  // not end the scan.
  for (const Case c : {Case{sample::kBookWithContinuations, true, true},
                       Case{sample::kBookSkippingPage2, false, true}}) {
    // Both cases share one window and one request log; without this the first book's page 2 would
    // be counted for the second.
    sites.clearRequests();
    chooseBook(*sample::bookById(c.book));
    int p2 = 0, p3 = 0;
    for (const std::string& r : sites.requests()) {
      p2 += r.find("_2.htm") != std::string::npos;
      p3 += r.find("_3.htm") != std::string::npos;
    }
    EXPECT_EQ(p2 > 0, c.page2) << "book " << c.book;
    EXPECT_EQ(p3 > 0, c.page3) << "book " << c.book;
    EXPECT_GT(form->List2().count(), 0);
    EXPECT_TRUE(recorder.messages.empty());
  }
}

// Within one command a page already fetched is not fetched again: the lookup of a book with
// two continuation pages asks for each of its three pages once. A second lookup is a new
// command and fetches again.
TEST_F(SoDuWindowTest, LookupFetchesEachPageOnce) {
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  chooseBook(book);  // searches, then looks up
  std::vector<std::string> first;
  for (const std::string& r : sites.requests()) {
    // Drops the search's own requests, leaving just those of the lookup.
    if (r.find("searchname.aspx") == std::string::npos) first.push_back(r);
  }
  const std::set<std::string> distinct(first.begin(), first.end());
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(distinct.size(), first.size()) << "a page was fetched twice";
  const int listed = form->List2().count();
  EXPECT_GT(listed, 0);

  sites.clearRequests();
  // The row chosen by chooseBook is still selected, so this repeats the same lookup without a new
  // search.
  form->List1_DblClick();
  // Compares order as well as content: the same three pages in the same sequence.
  EXPECT_EQ(sites.requests(), first) << "the next command fetches afresh";
  EXPECT_EQ(form->List2().count(), listed);
}

TEST_F(SoDuWindowTest, ShortBookPageGivesTheMessage) {
  chooseBook(*sample::bookById(sample::kBookWithoutSites));
  ASSERT_GE(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, u"没有搜到收录有此书的网站！");
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(form->List2().count(), 0);
  EXPECT_FALSE(form->PicBook().isVisible());
}

TEST_F(SoDuWindowTest, SiteDoubleClickOpensTheStoredLink) {
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  chooseBook(book);
  ASSERT_GT(form->List2().count(), 0);
  const std::u16string entry = form->List2().item(0);
  // For SoDu the part after the TAB is the link itself, and once trimmed it should equal the
  // address the pane ends up at.
  const std::u16string link = ModPub::Trim(entry.substr(entry.find(u'\t') + 1));
  form->List2().select(0);
  form->List2_DblClick();
  EXPECT_EQ(form->LblBook().caption(),
            u"正在载入<" + label(entry) + u">的小说《" + u16(book.title) + u"》");
  EXPECT_TRUE(form->Timer1().isEnabled());
  // The pane loads asynchronously, so the main loop has to run until the panel goes down before
  // the address is checked.
  EXPECT_TRUE(pumpUntil([&] { return !form->PicBook().isVisible(); }));
  EXPECT_EQ(form->Wb().currentAddress(), link);
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SoDuWindowTest, FailedSearchLeavesTheWindowUsable) {
  testsupport::PageServer broken;
  // The page is delivered without trouble but lacks its end marker, so the failure is one of
  // reading the page, and the message must speak of the format.
  broken.page("/searchname.aspx", "<html>关键字 but no end marker</html>");
  Endpoints e = endpoints();
  e.SoDuSearchBase = broken.base16();
  setEndpoints(e);
  search("任意书名");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_NE(recorder.messages[0].text.find(u"格式"), std::u16string::npos);
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_FALSE(form->isBusy());
}

TEST_F(SoDuWindowTest, OpeningWithoutAWebLinkDoesNothing) {
  // Sets SoE to the SoDu engine, so that the double-click below treats the payload as a link and
  // not as a SoShu number.
  search(sample::kSeveralQuery);
  form->List2().clear();
  form->List2().addItem(u"某站\tfile:///etc/passwd");
  form->List2().select(0);
  // Forgets the search's request, so that an empty log at the end speaks for the double-click
  // alone.
  sites.clearRequests();
  form->List2_DblClick();
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_EQ(form->Wb().currentAddress(), u"");
  EXPECT_TRUE(sites.requests().empty());
}

}  // namespace

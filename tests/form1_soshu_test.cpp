// SPDX-License-Identifier: GPL-3.0-or-later

// The SoShu engine end to end through the main window: real windows, real HTTP against
// the sample sites, the reading pane really navigating.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/test_hooks.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using ModPub::FromUtf8;
using testsupport::MessageRecorder;
using testsupport::pumpUntil;

// Runs the SoShu path from search to title lookup to opening a site in the reading pane, with real
// requests to the sample sites. Each command fills what the next one needs: a search fills List1,
// a double-click there fills List2, and one there hands an address to the pane. Commands run the
// main loop while they wait, so timeouts set up beforehand can look at the window, or try other
// commands, in the middle of a fetch. The failure fixtures replace the sample sites with a page
// server whose pages the tests write themselves.
class SoShuWindowTest : public testsupport::SampleSitesWindowTest {
 protected:
  void search(std::string_view text) {
    form->Text1().setText(u16(text));
    form->OpSH().setValue(true);
    form->Command1_Click();
  }

  // Finds the row whose label, the part before the TAB, equals the text exactly, or gives -1. An
  // exact match matters because a search can also list longer titles containing the same words.
  int indexOf(tk::ListBox& list, std::u16string_view label) {
    for (int i = 0; i < list.count(); ++i) {
      if (list.item(i).substr(0, list.item(i).find(u'\t')) == label) return i;
    }
    return -1;
  }

  // Searches for a book's title and double-clicks it in the title list.
  void chooseBook(const sample::Book& book) {
    search(book.title);
    const int i = indexOf(form->List1(), u16(book.title));
    // A fatal assertion in a helper returns from the helper only; the calling test carries on.
    ASSERT_GE(i, 0) << book.title;
    form->List1().select(i);
    form->List1_DblClick();
  }
};

TEST_F(SoShuWindowTest, SearchListsEveryMatchingBook) {
  // Stands for the result of an earlier lookup, to show further down that a search does not touch
  // it.
  form->List2().addItem(u"旧站\t1");
  search(sample::kSeveralQuery);

  const auto expected = sample::booksMatching(sample::kSeveralQuery);
  ASSERT_GE(expected.size(), 2u);
  ASSERT_EQ(form->List1().count(), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::u16string entry = form->List1().item(static_cast<int>(i));
    const auto tab = entry.find(u'\t');
    ASSERT_NE(tab, std::u16string::npos);
    EXPECT_EQ(entry.substr(0, tab), u16(expected[i]->title));
    EXPECT_FALSE(entry.substr(tab + 1).empty()) << "the book's link is the payload";
  }
  EXPECT_EQ(form->SoE(), 0);
  EXPECT_FALSE(form->PicSo().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_EQ(form->List2().count(), 1) << "a new search leaves the site list alone";
  EXPECT_EQ(sites.requestCount("/soshu/Search.aspx"), 1);
}

TEST_F(SoShuWindowTest, IndicatorsAreUpWhileTheSearchWaits) {
  // The answer comes after 300 ms and the probe fires at 150 ms, so it looks at the window about
  // halfway through the wait.
  sites.setDelay("/soshu/Search.aspx", 300ms);
  bool panelSeen = false, animating = false;
  auto probe = Glib::signal_timeout().connect(
      [&] {
        panelSeen = form->PicSo().isVisible();
        animating = form->Timer2().isEnabled();
        // Returning false makes the timeout fire once only.
        return false;
      },
      150);
  search(sample::kSeveralQuery);
  EXPECT_TRUE(panelSeen);
  EXPECT_TRUE(animating);
  // Timer2 has an interval of 200 ms, so a wait of 300 ms leaves room for a tick that moves the
  // number on from 4.
  EXPECT_GT(form->IcoNum(), 4) << "the icon moved during the wait";
  EXPECT_FALSE(form->PicSo().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
}

// What the first event handled after a panel comes up finds: the fetches under way then.
// A command that sends its page only after that dispatch finds none.
class FirstDispatchAfterShown {
 public:
  // Watches the panel's visible property and, when it first turns true, queues a single look at
  // the number of fetches under way.
  explicit FirstDispatchAfterShown(tk::PictureBox& panel) : panel_(panel.widget()) {
    shown_ = panel_.property_visible().signal_changed().connect([this] {
      // Skips the change to hidden, and further showings once a look is queued or taken, so only
      // the first showing counts.
      if (!panel_.get_visible() || inFlight_ || queued_) return;
      queued_ = true;
      // High priority puts this callback ahead of ordinary events and of GTK's redraw. The source
      // holds a plain pointer to the probe, so the probe must stay alive until it has run; the
      // tests below keep it in scope for the whole command.
      g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer self) -> gboolean {
            static_cast<FirstDispatchAfterShown*>(self)->inFlight_ = ModPub::fetchesInFlight();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    });
  }
  ~FirstDispatchAfterShown() { shown_.disconnect(); }
  // Empty means the panel never came up or nothing was dispatched after it, which is different
  // from a look that found 0 fetches.
  std::optional<std::size_t> inFlight() const { return inFlight_; }

 private:
  Gtk::Widget& panel_;
  sigc::connection shown_;
  bool queued_ = false;
  std::optional<std::size_t> inFlight_;
};

TEST_F(SoShuWindowTest, EachCommandSendsItsPageBeforeThePanelPaints) {
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  {
    FirstDispatchAfterShown probe(form->PicSo());
    search(book.title);
    // Only a value of exactly 1 passes: an empty result and 0 both fail.
    EXPECT_EQ(probe.inFlight(), std::optional<std::size_t>(1)) << "search";
  }
  const int i = indexOf(form->List1(), u16(book.title));
  ASSERT_GE(i, 0);
  {
    // The lookup and the opening share PicBook, so each gets a new probe; one probe would record
    // only the first showing.
    FirstDispatchAfterShown probe(form->PicBook());
    form->List1().select(i);
    form->List1_DblClick();
    EXPECT_EQ(probe.inFlight(), std::optional<std::size_t>(1)) << "lookup";
  }
  ASSERT_GT(form->List2().count(), 0);
  {
    FirstDispatchAfterShown probe(form->PicBook());
    form->List2().select(0);
    form->List2_DblClick();
    EXPECT_EQ(probe.inFlight(), std::optional<std::size_t>(1)) << "opening";
  }
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SoShuWindowTest, TitleThenSiteOpensTheCatalogueInThePane) {
  const sample::Book* book = nullptr;
  for (const auto& b : sample::books()) {
    // At least two sites are needed because the test opens the one at index 1.
    if (b.sites.size() >= 2) book = &b;
    if (book) break;
  }
  ASSERT_NE(book, nullptr);
  chooseBook(*book);

  const std::u16string title = u16(book->title);
  EXPECT_EQ(form->BookName(), title + u"\t") << "the title keeps its TAB";
  // The caption shows the title without the TAB that BookName keeps.
  EXPECT_EQ(form->LblBook().caption(), u"正在搜索录有《" + title + u"》的网站。。。");
  ASSERT_EQ(form->List2().count(), static_cast<int>(book->sites.size()));
  for (std::size_t i = 0; i < book->sites.size(); ++i) {
    const std::u16string entry = form->List2().item(static_cast<int>(i));
    EXPECT_EQ(entry.substr(0, entry.find(u'\t')), u16(sample::siteById(book->sites[i])->name));
  }
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());

  const sample::Site* site = sample::siteById(book->sites[1]);
  // Choosing the second row shows that the selection is followed and not simply the first entry.
  form->List2().select(1);
  form->List2_DblClick();
  EXPECT_EQ(form->WebName(), u16(site->name));
  EXPECT_EQ(form->LblBook().caption(),
            u"正在载入<" + u16(site->name) + u">的小说《" + title + u"》");
  // The double-click returns once the address is handed over, while the pane is still loading, so
  // the panel is checked before the main loop is pumped.
  EXPECT_TRUE(form->PicBook().isVisible()) << "left up until the pane reports";
  EXPECT_TRUE(form->Timer2().isEnabled());
  EXPECT_TRUE(form->Timer1().isEnabled());

  const std::u16string catalogue = u16(sites.baseUrl() + "/sites/" + std::string(site->slug) + "/");
  EXPECT_TRUE(pumpUntil([&] { return !form->PicBook().isVisible(); }));
  // Only the start is compared, as the address may go on below the site's folder.
  EXPECT_EQ(form->Wb().currentAddress().substr(0, catalogue.size()), catalogue);
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(form->Timer1().isEnabled()) << "the sweep stays on";
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(SoShuWindowTest, DoubleClicksFollowTheEngineOfTheLastSearch) {
  const sample::Book& book = sample::books().front();
  search(book.title);
  form->OpSD().setValue(true);  // chosen, but no search with it yet
  form->List1().select(0);
  form->List1_DblClick();
  EXPECT_EQ(form->SoE(), 0);
  // The search accounts for one request, so more than one means that the lookup went to SoShu as
  // well.
  EXPECT_GT(sites.requestCount("/soshu/"), 1);
  EXPECT_EQ(sites.requestCount("/sodu/"), 0);
}

struct MessageCase {
  const char* name;
  std::string text;  // typed into the search box
  std::u16string message;
  // Also tells what becomes of the old result: a refused search leaves the list alone, a sent one
  // empties it.
  bool requestSent;
};

class SoShuMessageTest : public SoShuWindowTest,
                         public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SoShuMessageTest, SearchMessages) {
  const MessageCase& c = GetParam();
  form->List1().addItem(u"上次的结果\tBook.aspx?id=1");
  search(c.text);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, c.message);
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(sites.requestCount("/soshu/"), c.requestSent ? 1 : 0);
  // The single entry added above stays when the text is refused and is gone when a request went
  // out.
  EXPECT_EQ(form->List1().count(), c.requestSent ? 0 : 1);
  EXPECT_FALSE(form->PicSo().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
}

// The OneCharacter title takes three bytes in UTF-8 but is one character in the box, and it is
// refused like a single Latin letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoShuMessageTest,
    ::testing::Values(MessageCase{"Empty", "", u"请输入较完整的书名", false},
                      MessageCase{"OneCharacter", "剑", u"请输入较完整的书名", false},
                      MessageCase{"NoMatch", std::string(sample::kNoMatchQuery),
                                  u"没有找到类似的书！", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoShuWindowTest, TwoSpacesAreSearchedUnchanged) {
  // Two spaces pass the length check and are not trimmed, so they arrive encoded as %20%20.
  search("  ");
  const auto requests = sites.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("BookName=%20%20"), std::string::npos) << requests[0];
}

// A title with a lone "%" reaches either service as the character it is, and the search
// runs to its usual end instead of failing on the address.
TEST_F(SoShuWindowTest, LonePercentSearchesOnBothEngines) {
  struct Case {
    const char* name;
    // A pointer to the member function that returns the option button, so that one loop can drive
    // both engines.
    tk::OptionButton& (Form1::*option)();
    const char* path;  // the search page's path on the sample sites
    const char* query;
  };
  const Case cases[] = {
      {"SoShu", &Form1::OpSH, "/soshu/Search.aspx", "BookName=50%25"},
      {"SoDu", &Form1::OpSD, "/sodu/searchname.aspx", "wd=50%25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sites.clearRequests();
    recorder.messages.clear();
    // The percent sign must itself be encoded, turning 50% into 50%25; sent bare, it would begin
    // an incomplete escape.
    form->Text1().setText(u"50%");
    ((*form).*c.option)().setValue(true);
    form->Command1_Click();
    const auto requests = sites.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find(c.path), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find(c.query), std::string::npos) << requests[0];
    // Other messages, such as one for no match, are allowed here; only the words for an unfinished
    // command are ruled out.
    for (const auto& m : recorder.messages) {
      EXPECT_EQ(m.text.find(u"没有完成"), std::u16string::npos) << ModPub::ToUtf8(m.text);
    }
    EXPECT_FALSE(form->Timer2().isEnabled());
  }
}

TEST_F(SoShuWindowTest, BookWithoutSitesGivesTheNoSiteMessage) {
  chooseBook(*sample::bookById(sample::kBookWithoutSites));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, u"没有搜到收录有此书的网站！");
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(form->List2().count(), 0);
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
}

TEST_F(SoShuWindowTest, CommandsAreRefusedWhileOneWaits) {
  // Fills the title list first, so that the double-click tried during the wait has a real row to
  // work on.
  search(sample::kSeveralQuery);
  const int titles = form->List1().count();
  ASSERT_GT(titles, 1);
  sites.clearRequests();
  sites.setDelay("/soshu/Search.aspx", 300ms);

  bool tried = false;
  // Fires 100 ms into the 300 ms wait and tries a search and both double-clicks from inside the
  // running command.
  auto probe = Glib::signal_timeout().connect(
      [&] {
        tried = true;
        form->Text1().setText(u"另一本书");
        form->Command1_Click();
        form->List1().select(0);
        form->List1_DblClick();
        form->List2_DblClick();
        return false;
      },
      100);
  form->Command1_Click();  // the same query again, answered slowly
  // If the probe never ran, the checks below would pass without having tested anything.
  ASSERT_TRUE(tried);
  // The one request is the slow search itself.
  EXPECT_EQ(sites.requests().size(), 1u) << "nothing else was fetched";
  EXPECT_EQ(form->List1().count(), titles);
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_FALSE(form->isBusy());
  // Once the wait is over the window takes commands again.
  form->List1().select(0);
  form->List1_DblClick();
  EXPECT_GT(sites.requestCount("/soshu/"), 1);
}

TEST_F(SoShuWindowTest, SiteDoubleClickWithoutSelectionStartsNothing) {
  form->List2().addItem(u"没有TAB的条目");
  // With -1 nothing is selected; with 0 the entry has no TAB and so no payload. Neither may show
  // the panel or send a request.
  for (int selected : {-1, 0}) {
    form->List2().select(selected);
    form->List2_DblClick();
    EXPECT_FALSE(form->PicBook().isVisible());
    EXPECT_FALSE(form->Timer2().isEnabled());
  }
  EXPECT_TRUE(sites.requests().empty());
  EXPECT_TRUE(recorder.messages.empty());
}

// Failures with pages that the tool cannot read, served by a page server of the test's own.
class SoShuFailureTest : public testsupport::WindowTest {
 protected:
  // The endpoints are complete before openWindow gets them, and only SoShu leads to the test's own
  // server.
  void SetUp() override {
    Endpoints e = offline();
    e.SoShuBase = server.base16() + u"/";
    ASSERT_NO_FATAL_FAILURE(openWindow(e));
  }
  void expectUsableAfterOneMessage(std::u16string_view mentioning) {
    // Fatal, because the lines below read the first message and there must be one.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(recorder.messages[0].text.find(mentioning), std::u16string::npos)
        << ModPub::ToUtf8(recorder.messages[0].text);
    EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
    EXPECT_EQ(recorder.messages[0].icon, MsgIcon::Information);
    EXPECT_FALSE(form->PicSo().isVisible());
    EXPECT_FALSE(form->PicBook().isVisible());
    EXPECT_FALSE(form->Timer2().isEnabled());
    EXPECT_FALSE(form->isBusy());
  }

  testsupport::PageServer server;
};

TEST_F(SoShuFailureTest, SearchOnABrokenPageKeepsEarlierEntries) {
  // The first row is complete, while the second has no 作者 part. Reading fails there, after one
  // entry has been added, and that entry must stay.
  server.page("/Search.aspx",
              "<table><tr><td>书名：<a href=\"Book.aspx?id=1\">第一本</a> 作者：甲</td></tr>"
              "<tr><td>书名：<a href=\"Book.aspx?id=2\">第二本</a></td></tr><table >");
  form->Text1().setText(u"第一本");
  form->Command1_Click();
  ASSERT_EQ(form->List1().count(), 1);
  EXPECT_EQ(form->List1().item(0), u"第一本\tBook.aspx?id=1");
  expectUsableAfterOneMessage(u"格式");
}

TEST_F(SoShuFailureTest, UnreachableSiteIsNamed) {
  Endpoints e = endpoints();
  e.SoShuBase = std::u16string(testsupport::kNothingListens) + u"/";
  // The window is already open; the next command picks up the new address without a reload.
  setEndpoints(e);
  form->Text1().setText(u"第一本");
  form->Command1_Click();
  expectUsableAfterOneMessage(u"127.0.0.1");
}

struct OpeningCase {
  const char* name;
  std::string directoryPage;
};

class SoShuOpeningFailureTest : public SoShuFailureTest,
                                public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(SoShuOpeningFailureTest, FailedOpeningLeavesTheWindowUsable) {
  server.page("/ReadDirectory.aspx", GetParam().directoryPage);
  // For SoShu the payload is a number, which the opening puts into the address: 77 becomes
  // DirectoryID=77. No search is needed first, as SoE starts at 0.
  form->List2().addItem(u"某站\t77");
  form->List2().select(0);
  form->List2_DblClick();
  // Fatal, since the next line reads the first request.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "/ReadDirectory.aspx?DirectoryID=77");
  expectUsableAfterOneMessage(u"打开目录");
  EXPECT_EQ(form->Wb().currentAddress(), u"") << "nothing was handed to the pane";
}

// The three pages fail at different points: no frame is named Main, the Main tag closes before an
// address appears, or the address begins with the letters http without being a web address. The
// last one shows that comparing those four letters is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoShuOpeningFailureTest,
    ::testing::Values(
        OpeningCase{"NoMainFrame", "<frameset><frame src=\"http://x/\"></frameset>"},
        OpeningCase{"TagCloseBeforeAddress",
                    "<frameset><frame name=\"Main\"><x src=\"http://x/\"></frameset>"},
        OpeningCase{"NotAWebAddress",
                    "<frameset><frame name=\"Main\" src=\"httpfile:///etc/passwd\"></frameset>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

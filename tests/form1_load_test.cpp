// SPDX-License-Identifier: GPL-3.0-or-later

// The main window after its load sequence, the hot list and the hot-title click, on real
// windows against the sample sites over loopback.

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "web/endpoints.h"
#include "web/modpub.h"

namespace {

using testsupport::MessageRecorder;

// Loads a Form1 against the sample sites held by the fixture and checks the state Form_Load leaves
// behind, the hot list in LV and what a click on a title does. SetUp points the global endpoints
// at those sites and TearDown puts the defaults back, so a form has to be built inside the test
// body to fetch from them. The recorder gathers messages, which lets a test assert that loading
// raised none. A separate parameterized suite serves hot-list pages of its own, and the last test
// swaps endpoints and fetch limits case by case to compare the line shown for an empty list.
class Form1LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so without a display no form is
    // built.
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    setEndpoints(sites.endpoints());
  }
  void TearDown() override { setEndpoints(defaultEndpoints()); }

  // GoogleTest builds a new fixture for each test, before SetUp runs, so the endpoints can be read
  // there and request counts do not carry over from another test.
  sample::SampleSites sites{0};
  MessageRecorder recorder;
};

TEST_F(Form1LoadTest, StateAfterLoad) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();

  EXPECT_EQ(form->window().caption(), u"Talvenor");
  EXPECT_EQ(form->Text1().text(), u"");
  EXPECT_EQ(form->List1().count(), 0);
  EXPECT_EQ(form->List2().count(), 0);
  EXPECT_TRUE(form->OpSH().value());
  EXPECT_FALSE(form->OpSD().value());
  EXPECT_FALSE(form->PicSo().isVisible());
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer1().isEnabled());
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_EQ(form->Timer1().interval(), 10u);
  EXPECT_EQ(form->Timer2().interval(), 200u);
  EXPECT_EQ(form->SoE(), 0);
  // The resting icon number. The SoShu tests build on it: they expect a number above 4 once the
  // wait animation has run.
  EXPECT_EQ(form->IcoNum(), 4);
  EXPECT_EQ(form->ADnum(), 0);
  EXPECT_TRUE(form->window().maximizeRequested());
  EXPECT_FALSE(form->window().isVisible()) << "loading does not show the window";
  EXPECT_EQ(form->LblBook().caption(), u"");
  EXPECT_EQ(form->Label1().caption(), u"正在进行多引擎搜索，请稍后。。。。。。");
  EXPECT_TRUE(recorder.messages.empty());

  // Fifteen titles from the portal, in page order, none with spaces around it.
  ASSERT_EQ(form->LV().count(), 15);
  for (int i = 0; i < form->LV().count(); ++i) {
    const std::u16string t = form->LV().item(i);
    EXPECT_FALSE(t.empty());
    EXPECT_NE(t.front(), u' ');
    EXPECT_NE(t.back(), u' ');
  }
  // One page supplies the fifteen titles; a second request would mean the load fetched it twice.
  EXPECT_EQ(sites.requestCount("/portal/Book/TopDetail.aspx"), 1);
}

TEST_F(Form1LoadTest, EntriesShowOnlyTheirLabel) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().show();
  form->List1().addItem(u"斗罗大陆\tBook.aspx?id=12");
  form->List2().addItem(u"笔趣小站\t1001");
  EXPECT_TRUE(testsupport::pumpUntil(
      [&] {
        return form->List1().visibleText(0) == u"斗罗大陆" &&
               form->List2().visibleText(0) == u"笔趣小站";
      },
      std::chrono::seconds(5)));

  // Checked again after the wait, so that a timeout reports the text actually shown instead of
  // only a false condition.
  EXPECT_EQ(form->List1().visibleText(0), u"斗罗大陆");
  EXPECT_EQ(form->List2().visibleText(0), u"笔趣小站");
  // The whole entry is still there for the commands to read.
  EXPECT_EQ(form->List1().item(0), u"斗罗大陆\tBook.aspx?id=12");
  // The first stop lies far beyond the list's 161 pixels.
  ASSERT_EQ(form->List1().tabStopsPixels().size(), 2u);
  EXPECT_GT(form->List1().tabStopsPixels()[0], 161);
  EXPECT_GT(form->List1().tabStopsPixels()[1], form->List1().tabStopsPixels()[0]);
}

TEST_F(Form1LoadTest, HotTitleClickFillsTheSearchBoxTrimmed) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  ASSERT_GT(form->LV().count(), 0);
  // Taken after loading, because the load itself fetches the hot list; an equal count at the end
  // shows that neither click fetched anything.
  const int requestsBefore = static_cast<int>(sites.requests().size());

  form->Text1().setText(u"旧的内容");
  // The loaded titles carry no outer spaces, so only a title passed straight to the handler can
  // show the trimming.
  form->LV_ItemClick(u"  斗破苍穹 ");
  EXPECT_EQ(form->Text1().text(), u"斗破苍穹");

  // The same through the list view's own click, which runs from the main loop.
  form->LV().clickItem(2);
  EXPECT_EQ(form->Text1().text(), form->LV().item(2));
  EXPECT_EQ(static_cast<int>(sites.requests().size()), requestsBefore) << "no search starts";
  EXPECT_EQ(form->List1().count(), 0);
}

TEST_F(Form1LoadTest, OptionButtonsFormOneGroup) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->OpSD().setValue(true);
  EXPECT_TRUE(form->OpSD().value());
  EXPECT_FALSE(form->OpSH().value());
  // SoE takes the chosen engine when a search runs, not when the button changes; double-clicks on
  // the lists depend on that.
  EXPECT_EQ(form->SoE(), 0) << "choosing an option alone changes nothing";
  form->OpSH().setValue(true);
  EXPECT_FALSE(form->OpSD().value());
}

// A portal that cannot be read leaves the titles fetched so far and a usable window.
struct HotListFailure {
  const char* name;
  int rows;        // title rows on the page
  bool reachable;  // false: nothing listens
  // Kept apart from rows because the unreachable case prepares fifteen rows and still expects 0
  // titles.
  int expectedTitles;
};

class HotListFailureTest : public ::testing::TestWithParam<HotListFailure> {};

TEST_P(HotListFailureTest, KeepsTitlesAndWindowUsable) {
  ASSERT_TRUE(tk::initToolkit());
  const HotListFailure c = GetParam();
  testsupport::PageServer server;
  server.page("/Book/TopDetail.aspx", testsupport::portalTopListPage(c.rows));
  Endpoints e = defaultEndpoints();
  e.HotListBase = c.reachable ? server.base16() : std::u16string(testsupport::kNothingListens);
  setEndpoints(e);
  MessageRecorder recorder;

  auto form = std::make_unique<Form1>();
  form->Form_Load();
  // Only the load needs the special hot-list address. Restoring it here, before the first
  // assertion, keeps a failed check from leaving it set for later tests.
  setEndpoints(defaultEndpoints());

  EXPECT_EQ(form->LV().count(), c.expectedTitles);
  EXPECT_TRUE(form->isLoaded());
  EXPECT_FALSE(form->isBusy());
  EXPECT_TRUE(form->OpSH().value());
  EXPECT_EQ(form->IcoNum(), 4);
  EXPECT_TRUE(recorder.messages.empty()) << "a hot-list failure is no message";
  // Still usable: a too-short search is answered as usual.
  form->Text1().setText(u"x");
  // One character is refused before a request goes out, so this needs no search site behind the
  // default endpoints.
  form->Command1_Click();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, u"请输入较完整的书名");
}

// Fourteen rows show that a page shorter than the usual fifteen still gives what it has.
INSTANTIATE_TEST_SUITE_P(Cases, HotListFailureTest,
                         ::testing::Values(HotListFailure{"FifteenRows", 15, true, 15},
                                           HotListFailure{"FourteenRowsKeepsFourteen", 14, true,
                                                          14},
                                           HotListFailure{"NoRows", 0, true, 0},
                                           HotListFailure{"Unreachable", 15, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hot list that cannot be filled says so in its place, in the words of what went wrong,
// and points at the settings; a list that filled shows no such line.
TEST_F(Form1LoadTest, EmptyHotListSaysWhyInItsPlace) {
  testsupport::IdlePort refusing(testsupport::IdlePort::Kind::Refusing);
  testsupport::IdlePort silent(testsupport::IdlePort::Kind::Silent);
  // Paths under /big get a 5000-byte body, well over the 1000-byte limit of the TooLarge case.
  // Other paths get a readable page with no title list in it, which is what LayoutChanged needs.
  testsupport::RawServer raw([](const std::string& request) -> testsupport::RawServer::Reply {
    if (testsupport::RawServer::target(request).starts_with("/big")) {
      return testsupport::RawServer::response(200, std::string(5000, 'x'));
    }
    return testsupport::RawServer::response(200, "<html>别的页面</html>");
  });
  // The limits are global to the process, so they are saved here and put back after the loop.
  const ModPub::FetchLimits saved = ModPub::fetchLimits();
  ModPub::FetchLimits limits = saved;
  // Half a second keeps the silent port from holding the test up for the normal timeout.
  limits.connectTimeout = std::chrono::milliseconds(500);
  limits.totalTimeout = std::chrono::milliseconds(500);
  struct Case {
    const char* name;
    std::u16string base;
    std::u16string line;
    std::size_t maxBodyBytes = 0;  // 0: the tool's own
  };
  const Case cases[] = {
      {"Unreachable", refusing.base16(),
       u"无法连接到热门小说网站 127.0.0.1，请检查网站设置（Ctrl+,）。"},
      {"NoAnswer", silent.base16(),
       u"热门小说网站 127.0.0.1 没有响应，请稍后再试，或请检查网站设置（Ctrl+,）。"},
      {"TooLarge", raw.base16() + u"/big",
       u"热门小说网站 127.0.0.1 的页面太大（超过 16 MiB），请检查网站设置（Ctrl+,）。", 1000},
      {"LayoutChanged", raw.base16(),
       u"热门小说网站的页面格式已经改变，本工具无法读取热门小说，请检查网站设置（Ctrl+,）。"},
      {"Filled", sites.endpoints().HotListBase, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Endpoints e = sites.endpoints();
    e.HotListBase = c.base;
    setEndpoints(e);
    // Set afresh on each turn. Otherwise the 1000 bytes of TooLarge would still hold for
    // LayoutChanged and Filled, and the real hot list might be cut off.
    limits.maxBodyBytes = c.maxBodyBytes != 0 ? c.maxBodyBytes : saved.maxBodyBytes;
    ModPub::setFetchLimits(limits);
    // A new form per case, so that no titles or problem line remain from the case before.
    auto form = std::make_unique<Form1>();
    form->Form_Load();
    EXPECT_EQ(form->hotListProblem(), c.line);
    EXPECT_EQ(form->LV().count(), c.line.empty() ? 15 : 0);
    EXPECT_TRUE(recorder.messages.empty()) << "said in the window, not in a message box";
  }
  ModPub::setFetchLimits(saved);
}

}  // namespace

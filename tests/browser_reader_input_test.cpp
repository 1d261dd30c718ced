// SPDX-License-Identifier: GPL-3.0-or-later

// Turning chapters with real keys: Right and Left in the reader view, Ctrl+Right, Ctrl+Left
// and Ctrl+Up from anywhere in the window but the search box, which keeps them for editing.
// Runs on its own (it owns the screen).

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser/reader.h"
#include "browser/reader_script.h"
#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/novel.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::xdotool;

class ReaderKeysTest : public testsupport::SampleSitesWindowTest {
 protected:
  static constexpr int kBook = sample::kBookWithContinuations;

  void SetUp() override {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    SampleSitesWindowTest::SetUp();
    form->window().setCaption(u"章节翻页按键测试");
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 30s));
    form->Wb().onReaderView = [this](std::string r) { results.push_back(std::move(r)); };
    ASSERT_TRUE(browsertest::load(form->Wb(), chapter(2)));
    pumpFor(300ms);
    auto [sx, sy] = testsupport::screenPoint(form->Wb().widget(), form->window(), 400, 300);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy)));
    form->window().gtk().set_focus(form->Wb().widget());
  }

  std::u16string chapter(int n) const {
    return u16(sites.baseUrl() + sample::novelChapterPath(kBook, n));
  }
  std::u16string catalogue() const {
    return u16(sites.baseUrl() + sample::novelCataloguePath(kBook));
  }
  std::string heading() {
    return evaluate(form->Wb(), "document.querySelector('h1')?.innerText ?? ''").value_or("");
  }
  bool readerShown() {
    return evaluate(form->Wb(), "window.__talvenorReader.shown()", browser::kReaderWorld) == "true";
  }
  // The view shows chapter n (or the catalogue, for 0) at url, in the reader view.
  bool showsInView(int n) {
    const std::u16string url = n == 0 ? catalogue() : chapter(n);
    const std::string title =
        n == 0 ? std::string(sample::bookById(kBook)->title) : sample::novelChapterTitle(n);
    return pumpUntil(
        [&] { return form->Wb().currentAddress() == url && heading() == title && readerShown(); },
        10s);
  }
  void turnOn() {
    ASSERT_TRUE(xdotool("key ctrl+alt+r"));
    ASSERT_TRUE(pumpUntil([&] { return !results.empty() && results.back() == "shown"; }, 10s));
  }

  std::vector<std::string> results;
};

TEST_F(ReaderKeysTest, RightAndLeftTurnInTheViewAndOnlyThere) {
  // Without the view the arrows are the page's: nothing turns.
  ASSERT_TRUE(xdotool("key Right"));
  pumpFor(500ms);
  EXPECT_EQ(form->Wb().currentAddress(), chapter(2));

  ASSERT_NO_FATAL_FAILURE(turnOn());
  ASSERT_TRUE(pumpUntil(
      [&] {
        return evaluate(form->Wb(), "window.__talvenorReader.aheadReady()",
                        browser::kReaderWorld) == "true";
      },
      10s));
  const struct {
    const char* key;
    int shown;
  } steps[] = {{"Right", 3}, {"Right", 4}, {"Left", 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.key);
    ASSERT_TRUE(xdotool(std::string("key ") + s.key));
    EXPECT_TRUE(showsInView(s.shown));
    EXPECT_EQ(evaluate(form->Wb(), "window.scrollY"), "0");
  }
}

TEST_F(ReaderKeysTest, CtrlArrowsTurnFromAnywhereButTheSearchBox) {
  ASSERT_NO_FATAL_FAILURE(turnOn());
  ASSERT_TRUE(xdotool("key ctrl+Right"));
  EXPECT_TRUE(showsInView(3));

  // From a list of the window.
  form->List1().gtk().grab_focus();
  ASSERT_TRUE(xdotool("key ctrl+Left"));
  EXPECT_TRUE(showsInView(2));
  ASSERT_TRUE(xdotool("key ctrl+Up"));
  EXPECT_TRUE(showsInView(0));
  EXPECT_EQ(evaluate(form->Wb(), "document.querySelectorAll('.talvenor-catalogue a').length"),
            std::to_string(sample::kNovelChapters));

  // The search box keeps Ctrl+arrows for moving through its text.
  form->Text1().setText(u"jian dao");
  form->Text1().gtk().grab_focus();
  form->Text1().gtk().set_position(-1);
  ASSERT_TRUE(xdotool("key ctrl+Left"));
  EXPECT_TRUE(pumpUntil([&] { return form->Text1().gtk().get_position() == 5; }, 5s))
      << form->Text1().gtk().get_position();
  pumpFor(500ms);
  EXPECT_EQ(form->Wb().currentAddress(), catalogue());
}

// Ctrl+Shift+T, with the focus in the pane or in a list, switches the reader view between the
// page's own characters and Traditional ones.
TEST_F(ReaderKeysTest, CtrlShiftTSwitchesTheViewsCharacters) {
  ASSERT_NO_FATAL_FAILURE(turnOn());
  ASSERT_TRUE(showsInView(2));
  const std::string own = sample::novelChapterTitle(2);  // 第二章 初见
  ASSERT_TRUE(xdotool("key ctrl+shift+t"));
  EXPECT_TRUE(pumpUntil([&] { return heading() == "第二章 初見"; }, 10s)) << heading();
  EXPECT_TRUE(browser::readerScriptConverting(form->Wb().Object()));
  form->List1().gtk().grab_focus();
  ASSERT_TRUE(xdotool("key ctrl+shift+t"));
  EXPECT_TRUE(pumpUntil([&] { return heading() == own; }, 10s)) << heading();
  EXPECT_FALSE(browser::readerScriptConverting(form->Wb().Object()));
}

}  // namespace

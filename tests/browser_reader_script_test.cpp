// SPDX-License-Identifier: GPL-3.0-or-later

// The reader view in Traditional characters: a sample chapter shown in each chosen script,
// converted by the program, its links untouched; Ctrl+Shift+T's switch back to the page's own
// characters; a chapter turned inside the view comes converted; the page itself never is.

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <string>

#include "browser/reader.h"
#include "browser/reader_script.h"
#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/novel.h"
#include "support/names.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browser::ReaderScript;
using browsertest::evaluate;
using browsertest::visibleText;
using testsupport::pumpUntil;

struct ScriptCase {
  const char* name;
  ReaderScript script;
  // Chapter 7's heading and its first sentence as a reader of that script writes them.
  std::string heading, mark;
};

class ReaderScriptTest : public testsupport::SampleSitesWindowTest,
                         public testing::WithParamInterface<ScriptCase> {
 protected:
  static constexpr int kBook = sample::kBookWithContinuations;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleSitesWindowTest::SetUp());
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
    form->Wb().onReaderView = [this](std::string r) { results.push_back(std::move(r)); };
  }
  void TearDown() override {
    browser::setReaderScript(ReaderScript::Original);
    SampleSitesWindowTest::TearDown();
  }

  std::u16string chapter(int n) const {
    return u16(sites.baseUrl() + sample::novelChapterPath(kBook, n));
  }
  std::string toggle() {
    const std::size_t before = results.size();
    form->Wb().toggleReaderView();
    if (!pumpUntil([&] { return results.size() > before; }, 15s)) return "<none>";
    return results.back();
  }
  std::string heading() {
    return evaluate(form->Wb(), "document.querySelector('h1')?.innerText ?? ''").value_or("");
  }
  std::string title() { return evaluate(form->Wb(), "document.title").value_or(""); }
  // Every link of the view, address and words.
  std::string links(const char* what) {
    return evaluate(form->Wb(), std::string("Array.from(document.querySelectorAll('a'), a => a.") +
                                    what + ").join('\\n')")
        .value_or("<no answer>");
  }
  bool shows(const std::string& wantedHeading, const std::string& wantedMark) {
    return pumpUntil(
        [&] {
          return heading() == wantedHeading &&
                 visibleText(form->Wb()).find(wantedMark) != std::string::npos;
        },
        10s);
  }

  std::vector<std::string> results;
};

TEST_P(ReaderScriptTest, ChapterInTheChosenCharactersLinksUntouched) {
  const ScriptCase& c = GetParam();
  const std::string ownHeading = sample::novelChapterTitle(7);
  const std::string ownMark = sample::novelChapterMark(7);
  ASSERT_NE(c.heading, ownHeading) << "the case must tell the scripts apart";

  // The page's own characters first, for what the links are.
  ASSERT_TRUE(browsertest::load(form->Wb(), chapter(7)));
  ASSERT_EQ(toggle(), "shown");
  ASSERT_TRUE(shows(ownHeading, ownMark));
  const std::string hrefs = links("href"), words = links("textContent");
  ASSERT_NE(hrefs.find("8.html"), std::string::npos) << hrefs;
  ASSERT_EQ(toggle(), "restored");
  // The view steps back in history: wait for the page before opening the next one.
  ASSERT_TRUE(pumpUntil(
      [&] {
        return evaluate(form->Wb(), "String(window.__talvenorReader.shown())",
                        browser::kReaderWorld) == "false";
      },
      10s));

  browser::setReaderScript(c.script);
  ASSERT_TRUE(browsertest::load(form->Wb(), chapter(7)));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_TRUE(shows(c.heading, c.mark)) << heading();
  EXPECT_EQ(visibleText(form->Wb()).find(ownMark), std::string::npos);
  EXPECT_NE(title().find(c.heading.substr(c.heading.find(' ') + 1)), std::string::npos)
      << "the view's title too: " << title();
  EXPECT_EQ(links("href"), hrefs) << "addresses stay as they are";
  EXPECT_NE(links("textContent"), words) << "the links' words are read in the chosen script";

  // Ctrl+Shift+T: the page's own characters, and back.
  EXPECT_FALSE(browser::toggleReaderScript(form->Wb().Object()));
  EXPECT_TRUE(shows(ownHeading, ownMark)) << heading();
  EXPECT_TRUE(browser::toggleReaderScript(form->Wb().Object()));
  EXPECT_TRUE(shows(c.heading, c.mark)) << heading();

  // A chapter turned inside the view comes in the chosen characters.
  form->Wb().turnChapter(browser::ReaderTurn::Next);
  EXPECT_TRUE(pumpUntil([&] { return form->Wb().currentAddress() == chapter(8); }, 10s));
  EXPECT_TRUE(pumpUntil([&] { return heading() == "第八章 渡江"; }, 10s)) << heading();

  // The view off: the page exactly as it came.
  ASSERT_TRUE(browsertest::load(form->Wb(), chapter(7)));
  const std::string page = visibleText(form->Wb());
  EXPECT_NE(page.find(ownMark), std::string::npos);
  EXPECT_EQ(page.find(c.mark), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ReaderScriptTest,
    testing::Values(ScriptCase{"Traditional", ReaderScript::Traditional, "第七章 故人來",
                               "這是第七章的正文，從這裏開始。"},
                    ScriptCase{"Taiwan", ReaderScript::Taiwan, "第七章 故人來",
                               "這是第七章的正文，從這裡開始。"},
                    ScriptCase{"HongKong", ReaderScript::HongKong, "第七章 故人來",
                               "這是第七章的正文，從這裏開始。"}),
    testsupport::ByName{});

TEST(ReaderScriptWords, SettingWordsNameTheirScripts) {
  EXPECT_EQ(browser::readerScriptNamed("original"), ReaderScript::Original);
  EXPECT_EQ(browser::readerScriptNamed("traditional"), ReaderScript::Traditional);
  EXPECT_EQ(browser::readerScriptNamed("taiwan"), ReaderScript::Taiwan);
  EXPECT_EQ(browser::readerScriptNamed("hongkong"), ReaderScript::HongKong);
  EXPECT_EQ(browser::readerScriptNamed(""), ReaderScript::Original);
}

}  // namespace

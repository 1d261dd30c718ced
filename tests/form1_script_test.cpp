// SPDX-License-Identifier: GPL-3.0-or-later

// Titles typed in Traditional characters, searched through the main window on both engines
// against the sample sites, with [Search] FoldToSimplified on and off.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/settings.h"
#include "web/text.h"

namespace {

using ModPub::FromUtf8;
using ModPub::ToUtf8;

// Searches for a title as typed and for its Simplified form, and compares the two result lists
// with folding on and off, on both engines. The fixture writes a small settings file in a
// temporary folder, and setFold rewrites and reloads it before a search, so the setting changes
// while the window stays open. Each parameter joins an engine with one fold case. A last test
// checks the catalogue itself, since the folding-off cases mean something only if the twin titles
// match different books.
struct FoldCase {
  const char* name;
  std::string typed;
  bool fold;
  std::string simplified;  // the title in Simplified characters
  bool findsWhatSimplifiedFinds;
};

struct EngineAndCase {
  std::string name;
  bool soDu;
  FoldCase fold;
};

// Crosses the two engines with the six fold cases, giving twelve parameters with names such as
// SoDu_SimplifiedUnchanged; the engine prefix keeps the names unique.
std::vector<EngineAndCase> cases() {
  const std::vector<FoldCase> folds = {
      {"TraditionalFoldsToSimplified", "劍客", true, "剑客", true},
      {"TraditionalSentAsTypedWhenOff", "劍客", false, "剑客", false},
      {"TraditionalTitleFindsTheSimplifiedBook", "鬥羅大陸", true, "斗罗大陆", true},
      {"TraditionalTitleFindsItsTwinWhenOff", "鬥羅大陸", false, "斗罗大陆", false},
      {"SimplifiedUnchanged", "斗罗大陆", true, "斗罗大陆", true},
      {"MixedLatinAndDigitsKept", "剑道之巅2 X", true, "剑道之巅2 X", true},
  };
  std::vector<EngineAndCase> all;
  for (const bool soDu : {false, true}) {
    for (const FoldCase& f : folds) {
      all.push_back({std::string(soDu ? "SoDu" : "SoShu") + "_" + f.name, soDu, f});
    }
  }
  return all;
}

class SearchFoldTest : public testsupport::SampleSitesWindowTest,
                       public testing::WithParamInterface<EngineAndCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleSitesWindowTest::SetUp());
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/talvenor-fold-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
  }
  void TearDown() override {
    ModPub::settings::load({});
    // The file goes first because rmdir removes only an empty folder.
    std::remove((folder_ + "/talvenor.conf").c_str());
    rmdir(folder_.c_str());
    SampleSitesWindowTest::TearDown();
  }

  void setFold(bool on) {
    const std::string file = folder_ + "/talvenor.conf";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // load reads it.
    std::ofstream(file) << "[Search]\nFoldToSimplified=" << (on ? "true" : "false") << "\n";
    ModPub::settings::load({file});
  }

  std::vector<std::u16string> search(const std::string& text) {
    form->Text1().setText(FromUtf8(text));
    (GetParam().soDu ? form->OpSD() : form->OpSH()).setValue(true);
    form->Command1_Click();
    std::vector<std::u16string> titles;
    for (int i = 0; i < form->List1().count(); ++i) {
      const std::u16string entry = form->List1().item(i);
      // Keeps the label before the TAB. With no TAB, find gives npos and substr returns the whole
      // entry.
      titles.push_back(entry.substr(0, entry.find(u'\t')));
    }
    return titles;
  }

  std::string folder_;
};

TEST_P(SearchFoldTest, ListsWhatTheSimplifiedTitleFindsOnlyWhenFolding) {
  const FoldCase& c = GetParam().fold;
  setFold(false);
  const std::vector<std::u16string> expected = search(c.simplified);
  // Two empty lists would compare equal and prove nothing, so the baseline must have found
  // something.
  ASSERT_FALSE(expected.empty()) << c.simplified;

  setFold(c.fold);
  recorder.messages.clear();
  const std::vector<std::u16string> got = search(c.typed);
  std::vector<std::string> expectedText, gotText;
  for (const auto& t : expected) expectedText.push_back(ToUtf8(t));
  for (const auto& t : got) gotText.push_back(ToUtf8(t));
  if (c.findsWhatSimplifiedFinds) {
    EXPECT_EQ(gotText, expectedText);
  } else {
    EXPECT_NE(gotText, expectedText);
  }
  EXPECT_EQ(ToUtf8(form->Text1().text()), c.typed) << "the search box keeps what was typed";
}

INSTANTIATE_TEST_SUITE_P(Titles, SearchFoldTest, testing::ValuesIn(cases()), testsupport::ByName{});

// The twins make the two settings tell apart: each finds its own book only.
TEST(SampleSitesTwins, EachFindsItsOwnBookOnly) {
  const auto simplified = sample::booksMatching("斗罗大陆");
  const auto traditional = sample::booksMatching("鬥羅大陸");
  ASSERT_EQ(simplified.size(), 1u);
  ASSERT_EQ(traditional.size(), 1u);
  EXPECT_EQ(simplified.front()->id, sample::kSimplifiedTwin);
  EXPECT_EQ(traditional.front()->id, sample::kTraditionalTwin);
}

}  // namespace

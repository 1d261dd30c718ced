// SPDX-License-Identifier: GPL-3.0-or-later

// A command that waits for a page the site never sends ends at once when the reader gives
// up on it: the panels go, the animation stops, what it listed stays, nothing is said, and
// the next command runs as usual.

#include <gtest/gtest.h>

#include <string>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "support/gui.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

enum class Command { SoShuSearch, SoDuPagedSearch, SoShuLookup, SoShuOpening };

struct EscapeCase {
  const char* name;
  Command command;
  std::string held;  // path?query prefix the sites never answer ("" : found by the test)
};

class EscapeTest : public testsupport::SampleSitesWindowTest,
                   public ::testing::WithParamInterface<EscapeCase> {
 protected:
  // A title the engine lists, chosen in List1 after a search that ran to its end.
  void chooseTitle() {
    form->Text1().setText(u16(sample::kCommonQuery));
    form->Command1_Click();
    ASSERT_GT(form->List1().count(), 0);
    form->List1().select(0);
  }

  // Presses Escape, as the window's own key handler does, once the held page was asked for.
  void escapeOnceHeld() {
    source = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<EscapeTest*>(data);
          if (self->sites.requestCount(self->held) == 0) return G_SOURCE_CONTINUE;
          self->heldSeen = true;
          self->escaped = self->form->cancelCommand();
          self->source = 0;
          return G_SOURCE_REMOVE;
        },
        this);
  }
  void TearDown() override {
    if (source != 0) g_source_remove(source);
    if (!held.empty()) sites.setHold(held, false);
    SampleSitesWindowTest::TearDown();
  }

  std::string held;  // the prefix held back in this case
  guint source = 0;
  bool heldSeen = false;
  bool escaped = false;
};

TEST_P(EscapeTest, EndsTheWaitingCommandAndKeepsWhatItListed) {
  const EscapeCase& c = GetParam();
  std::vector<std::u16string> listedBefore;
  switch (c.command) {
    case Command::SoShuSearch:
      break;
    case Command::SoDuPagedSearch: {
      // The second result page's address, from a search that ran to its end.
      form->OpSD().setValue(true);
      form->Text1().setText(u16(sample::kCommonQuery));
      form->Command1_Click();
      for (const std::string& target : sites.requests()) {
        if (held.empty() && target.find("pageid=") != std::string::npos) held = target;
      }
      ASSERT_FALSE(held.empty()) << "the search asked for no second page";
      break;
    }
    case Command::SoShuLookup:
    case Command::SoShuOpening:
      ASSERT_NO_FATAL_FAILURE(chooseTitle());
      form->List1_DblClick();
      ASSERT_GT(form->List2().count(), 0);
      form->List2().select(0);
      break;
  }
  EXPECT_FALSE(form->cancelCommand()) << "nothing waits yet";
  if (held.empty()) held = c.held;
  sites.clearRequests();
  sites.setHold(held, true);
  escapeOnceHeld();

  switch (c.command) {
    case Command::SoShuSearch:
    case Command::SoDuPagedSearch:
      form->Text1().setText(u16(sample::kCommonQuery));
      form->Command1_Click();
      break;
    case Command::SoShuLookup:
      form->List1_DblClick();
      break;
    case Command::SoShuOpening:
      form->List2_DblClick();
      break;
  }

  ASSERT_TRUE(heldSeen) << "the command ended before it asked for " << held;
  EXPECT_TRUE(escaped);
  EXPECT_TRUE(recorder.messages.empty()) << ModPub::ToUtf8(recorder.messages[0].text);
  expectUsable();
  EXPECT_FALSE(form->cancelCommand()) << "nothing waits any more";
  switch (c.command) {
    case Command::SoShuSearch:
      EXPECT_EQ(form->List1().count(), 0);
      break;
    case Command::SoDuPagedSearch:
      // The first page was listed before the second was asked for.
      EXPECT_EQ(form->List1().count(), sample::kSoDuPageSize);
      break;
    case Command::SoShuLookup:
      EXPECT_EQ(form->List2().count(), 0);
      break;
    case Command::SoShuOpening:
      EXPECT_TRUE(form->Wb().currentAddress().empty()) << "nothing went to the pane";
      EXPECT_GT(form->List2().count(), 0);
      break;
  }

  // The window works on: with the hold lifted the same command runs to its end.
  sites.setHold(held, false);
  if (c.command == Command::SoShuSearch || c.command == Command::SoDuPagedSearch) {
    form->Command1_Click();
    EXPECT_GT(form->List1().count(), 0);
    EXPECT_TRUE(recorder.messages.empty());
    expectUsable();
  } else if (c.command == Command::SoShuLookup) {
    form->List1_DblClick();
    EXPECT_GT(form->List2().count(), 0);
    expectUsable();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(EscapeCase{"SoShuSearch", Command::SoShuSearch, "/soshu/Search.aspx"},
                      EscapeCase{"SoDuSecondPage", Command::SoDuPagedSearch, ""},
                      EscapeCase{"SoShuLookup", Command::SoShuLookup, "/soshu/Book.aspx"},
                      EscapeCase{"SoShuOpening", Command::SoShuOpening,
                                 "/soshu/ReadDirectory.aspx"}),
    testsupport::ByName{});

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The main window against the sample sites broken at one step each: what the user sees for the
// same breaks that talvenor --check names (the table is shared with the check's tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "support/breaks.h"
#include "support/gui.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/text.h"

namespace testsupport {

// A failing case is shown by its break's name, not its bytes.
void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

}  // namespace testsupport

namespace {

using testsupport::BreakCase;
using A = BreakCase::Action;
using ModPub::ToUtf8;

constexpr char16_t kLayoutSentence[] = u"没有完成：网站的页面格式已经改变，本工具无法读取。";
constexpr char16_t kNoSiteSentence[] = u"没有搜到收录有此书的网站！";

// The window writes its details with std::cerr; they are kept here while the test runs.
class CerrCapture {
 public:
  CerrCapture() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(saved_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;  // before saved_: its buffer is taken in saved_'s initializer
  std::streambuf* saved_;
};

// The line of the captured text that starts with prefix, or "" when there is none.
std::string lineStarting(const std::string& text, std::string_view prefix) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

std::vector<std::u16string> lines(const std::u16string& text) {
  std::vector<std::u16string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(u'\n', from)) != std::u16string::npos; from = at + 1) {
    out.push_back(text.substr(from, at - from));
  }
  out.push_back(text.substr(from));
  return out;
}

std::string dump(const testsupport::MessageRecorder& recorder) {
  std::string out;
  for (const std::u16string& t : recorder.texts()) out += "\n  [" + ToUtf8(t) + "]";
  return out;
}

// Test names take letters, digits and underscores only: "soshu-503" runs as soshu_503.
struct BreakName {
  std::string operator()(const ::testing::TestParamInfo<BreakCase>& info) const {
    std::string name = testsupport::ByName{}(info);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
  }
};

class BreakWindowTest : public testsupport::SampleSitesWindowTest,
                        public ::testing::WithParamInterface<BreakCase> {
 protected:
  void SetUp() override {
    // Broken before the window loads, so that a broken hot list fails the load itself.
    sites.setBreak(std::string(GetParam().name));
    cerr.emplace();
    SampleSitesWindowTest::SetUp();
  }
  void TearDown() override {
    SampleSitesWindowTest::TearDown();
    cerr.reset();
  }

  // The title search as the user runs it: the case's title, or a click on the first hot title
  // (what the check searches for), on the case's engine.
  void search(const BreakCase& c) {
    if (c.title.empty()) {
      ASSERT_GT(form->LV().count(), 0);
      form->LV_ItemClick(form->LV().item(0));
    } else {
      form->Text1().setText(u16(c.title));
    }
    (c.soE == 0 ? form->OpSH() : form->OpSD()).setValue(true);
    form->Command1_Click();
  }

  void expectUsable() {
    EXPECT_FALSE(form->isBusy());
    EXPECT_EQ(Form1::commandsRunning(), 0);
    EXPECT_FALSE(form->PicSo().isVisible());
    EXPECT_FALSE(form->PicBook().isVisible());
    EXPECT_FALSE(form->Timer2().isEnabled());
  }

  std::optional<CerrCapture> cerr;
};

TEST_P(BreakWindowTest, OneMessageNamesTheFailedStep) {
  const BreakCase& c = GetParam();
  const std::string marker = "\"" + std::string(c.marker) + "\"";

  if (c.action == A::HotList) {
    // The load shows no message: the rest of the window does not depend on the hot list, and
    // the hot list keeps the titles read before the failure (none: both breaks fail before
    // the first title). The detail goes to stderr.
    EXPECT_EQ(form->LV().count(), 0);
    EXPECT_TRUE(recorder.messages.empty()) << dump(recorder);
    const std::string line = lineStarting(cerr->text(), "talvenor: hot list not filled: ");
    EXPECT_NE(line.find(marker), std::string::npos) << cerr->text();
    EXPECT_NE(line.find(std::string(c.step)), std::string::npos) << cerr->text();
    EXPECT_NE(line.find(c.urlPart), std::string::npos) << cerr->text();
    // A search still works without a hot title to click.
    form->Text1().setText(u16(sample::kSeveralQuery));
    form->Command1_Click();
    EXPECT_EQ(form->List1().count(),
              static_cast<int>(sample::booksMatching(sample::kSeveralQuery).size()));
    EXPECT_TRUE(recorder.messages.empty()) << dump(recorder);
    expectUsable();
    return;
  }

  ASSERT_EQ(form->LV().count(), 15) << "the hot list is intact for the engines' breaks";
  search(c);
  std::u16string whatFailed = u"搜索书名";
  if (c.action != A::Search) {
    ASSERT_TRUE(recorder.messages.empty()) << dump(recorder);
    ASSERT_GT(form->List1().count(), 0);
    form->List1().select(0);
    form->List1_DblClick();
  }
  if (c.action == A::SiteDoubleClick) {
    ASSERT_TRUE(recorder.messages.empty()) << dump(recorder);
    ASSERT_GT(form->List2().count(), 0);
    form->List2().select(0);
    form->List2_DblClick();
    whatFailed = u"打开目录";
  }
  EXPECT_EQ(form->SoE(), c.soE);

  ASSERT_EQ(recorder.messages.size(), 1u) << dump(recorder);
  const MessageBoxRequest& shown = recorder.messages[0];
  EXPECT_EQ(shown.icon, MsgIcon::Information);
  EXPECT_EQ(shown.title, u"Talvenor");
  const std::string err = cerr->text();

  if (c.action == A::TitleDoubleClick) {
    // A failed lookup keeps the no-site sentence and adds the engine, page and marker.
    EXPECT_EQ(lines(shown.text),
              (std::vector<std::u16string>{kNoSiteSentence, u16(testsupport::layoutLine(c))}))
        << ToUtf8(shown.text);
    const std::string line = lineStarting(err, "talvenor: carrying sites not listed: ");
    EXPECT_NE(line.find(marker), std::string::npos) << err;
    EXPECT_NE(line.find(std::string(c.step)), std::string::npos) << err;
    EXPECT_NE(line.find(c.urlPart), std::string::npos) << err;
  } else {
    // The sentence, the status of a page sent as an error, then the engine, page and marker.
    std::u16string first = whatFailed + kLayoutSentence;
    if (!c.httpKind.empty()) first += u"（网站回答 " + u16(c.httpKind) + u"）";
    EXPECT_EQ(lines(shown.text),
              (std::vector<std::u16string>{first, u16(testsupport::layoutLine(c))}))
        << ToUtf8(shown.text);
    // stderr has the failed page's address and, for an error page, its status.
    const std::string line = lineStarting(err, "talvenor: " + ToUtf8(whatFailed) + ": ");
    EXPECT_NE(line.find(" [" + sites.baseUrl()), std::string::npos) << err;
    EXPECT_NE(line.find(c.urlPart), std::string::npos) << err;
    if (!c.httpKind.empty()) {
      EXPECT_NE(line.find("(" + std::string(c.httpKind) + ")"), std::string::npos) << err;
    }
  }
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakWindowTest, ::testing::ValuesIn(testsupport::breakCases()),
                         BreakName{});

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// What the main window says and does when a site fails it: one message per kind of fetch
// failure, the HTTP status of a page it could not read, and the bound on the entries one
// command lists. A loopback server of the test's own sends exactly the bytes each case needs.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/form1.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace {

using ModPub::FromUtf8;
using ModPub::ToUtf8;

using testsupport::RawServer;

class FailureTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    limitsBefore = ModPub::fetchLimits();
    Endpoints e = offline();  // the hot list stays empty
    e.SoShuBase = server.base16() + u"/";
    ASSERT_NO_FATAL_FAILURE(openWindow(e));
  }
  void TearDown() override {
    WindowTest::TearDown();
    ModPub::setFetchLimits(limitsBefore);
  }

  // Runs a title search (true) or a catalogue opening of directory 77 (false).
  void runCommand(bool search) {
    if (search) {
      form->Text1().setText(u"某书");
      form->Command1_Click();
    } else {
      form->List2().addItem(u"某站\t77");
      form->List2().select(0);
      form->List2_DblClick();
    }
  }

  RawServer server;
  ModPub::FetchLimits limitsBefore;
};

// ---- one message per kind of failure ----

struct MessageCase {
  const char* name;
  RawServer::Reply answer;  // raw bytes for the command's page; "" never answers
  bool refused;             // the site's port takes no connection at all
  std::size_t maxBodyBytes;
  // <host> and <what> stand for the site's host and the command's name. A fetch failure's
  // text is the whole message; a layout message adds the failed step on a second line.
  std::u16string expected;
  bool layout;
  // The line a carrying-site lookup adds under its no-site sentence; "" for a layout failure,
  // whose line names the engine, page and step.
  std::u16string lookupLine;
};

const MessageCase kMessageCases[] = {
    {"Unreachable", "", true, 0, u"无法连接到网站 <host>，<what>没有完成。请检查网络后再试。",
     false, u"无法连接到网站 <host>。"},
    {"NoAnswer", "", false, 0, u"网站 <host> 没有响应，<what>没有完成。请稍后再试。", false,
     u"网站 <host> 没有响应。"},
    {"TooLarge", RawServer::response(200, std::string(4000, 'a')), false, 1000,
     u"网站 <host> 的页面太大（超过 16 MiB），<what>没有完成。", false,
     u"网站 <host> 的页面太大（超过 16 MiB）。"},
    {"RedirectRefused",
     "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n"
     "Connection: close\r\n\r\n",
     false, 0, u"网站 <host> 把本工具转到了不能打开的地址，<what>没有完成。", false,
     u"网站 <host> 把本工具转到了不能打开的地址。"},
    {"CutShort",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1000\r\n"
     "Connection: close\r\n\r\n<html><body>书名：",
     false, 0, u"网站 <host> 的页面没有传完，<what>没有完成。请稍后再试。", false,
     u"网站 <host> 的页面没有传完。"},
    {"ConnectionBroken", RawServer::Reply::resetAfter(""), false, 0,
     u"和网站 <host> 的连接中断了，<what>没有完成。请稍后再试。", false,
     u"和网站 <host> 的连接中断了。"},
    {"Malformed",
     "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: -5\r\n"
     "Connection: close\r\n\r\n<html>x</html>",
     false, 0, u"网站 <host> 的回答格式不对，<what>没有完成。", false,
     u"网站 <host> 的回答格式不对。"},
    {"LayoutChanged", RawServer::response(200, "<html>其他页面</html>"), false, 0,
     u"<what>没有完成：网站的页面格式已经改变，本工具无法读取。", true, u""},
    {"LayoutOfAnErrorPage", RawServer::response(503, "<html>稍后再来</html>"), false, 0,
     u"<what>没有完成：网站的页面格式已经改变，本工具无法读取。（网站回答 HTTP 503）", true, u""},
};

std::u16string fill(std::u16string text, std::u16string_view host, std::u16string_view what) {
  for (const auto& [key, value] :
       {std::pair{std::u16string(u"<host>"), host}, std::pair{std::u16string(u"<what>"), what}}) {
    if (const auto at = text.find(key); at != std::u16string::npos) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

class FailureMessageTest : public FailureTest,
                           public ::testing::WithParamInterface<std::tuple<MessageCase, bool>> {};

TEST_P(FailureMessageTest, SaysWhatHappened) {
  const auto& [c, search] = GetParam();
  ModPub::FetchLimits limits = ModPub::fetchLimits();
  limits.connectTimeout = std::chrono::milliseconds(500);
  limits.totalTimeout = std::chrono::milliseconds(500);
  if (c.maxBodyBytes != 0) limits.maxBodyBytes = c.maxBodyBytes;
  ModPub::setFetchLimits(limits);
  if (c.refused) {
    Endpoints e = endpoints();
    e.SoShuBase = std::u16string(testsupport::kNothingListens) + u"/";
    setEndpoints(e);
  }
  server.answer(search ? "/Search.aspx" : "/ReadDirectory.aspx", c.answer);

  runCommand(search);

  const std::u16string expected =
      fill(c.expected, u"127.0.0.1", search ? u"搜索书名" : u"打开目录");
  ASSERT_EQ(recorder.messages.size(), 1u);
  const std::u16string& text = recorder.messages[0].text;
  if (c.layout) {
    ASSERT_EQ(text.substr(0, expected.size()), expected) << ToUtf8(text);
    const std::u16string rest = text.substr(expected.size());
    // The second line names the engine, the page and the step that failed.
    EXPECT_EQ(rest.substr(0, 8), u"\n搜书引擎 · ") << ToUtf8(text);
    EXPECT_EQ(rest.find(u'\n', 1), std::u16string::npos) << "one line: " << ToUtf8(text);
  } else {
    EXPECT_EQ(text, expected) << ToUtf8(text);
  }
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::Information);
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureMessageTest,
                         ::testing::Combine(::testing::ValuesIn(kMessageCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Search" : "_Opening");
                         });

// A carrying-site lookup keeps its one sentence for every failure and says, on a second
// line, what the site did: the network failure's own line, or the step whose marker is gone.
class LookupFailureTest : public FailureTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(LookupFailureTest, KeepsTheNoSiteSentenceAndNamesTheFailure) {
  const MessageCase& c = GetParam();
  ModPub::FetchLimits limits = ModPub::fetchLimits();
  limits.connectTimeout = std::chrono::milliseconds(500);
  limits.totalTimeout = std::chrono::milliseconds(500);
  if (c.maxBodyBytes != 0) limits.maxBodyBytes = c.maxBodyBytes;
  ModPub::setFetchLimits(limits);
  if (c.refused) {
    Endpoints e = endpoints();
    e.SoShuBase = u"http://127.0.0.1:9/";
    setEndpoints(e);
  }
  server.answer("/Book.aspx", c.answer);
  form->List2().addItem(u"上一本书的站\t5");
  form->List1().addItem(u"某书\tBook.aspx?id=1");
  form->List1().select(0);

  form->List1_DblClick();

  ASSERT_EQ(recorder.messages.size(), 1u);
  const std::u16string& text = recorder.messages[0].text;
  const std::u16string sentence = u"没有搜到收录有此书的网站！\n";
  ASSERT_EQ(text.substr(0, sentence.size()), sentence) << ToUtf8(text);
  const std::u16string line = text.substr(sentence.size());
  if (c.layout) {
    EXPECT_EQ(line.substr(0, 7), u"搜书引擎 · ") << ToUtf8(text);
    EXPECT_NE(line.find(u"书页"), std::u16string::npos) << ToUtf8(text);
  } else {
    EXPECT_EQ(line, fill(c.lookupLine, u"127.0.0.1", u"")) << ToUtf8(text);
  }
  EXPECT_EQ(line.find(u'\n'), std::u16string::npos) << "one line: " << ToUtf8(text);
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(form->List2().count(), 0) << "the previous book's sites went before the lookup";
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupFailureTest, ::testing::ValuesIn(kMessageCases),
                         testsupport::ByName{});

// ---- a catalogue the pane cannot load ----

// The opening hands the pane a catalogue it cannot show (a file to download, so no error page
// commits either): the failed load takes the progress panel down and stops the animation,
// as a completed one would, and says nothing.
TEST_F(FailureTest, FailedPaneLoadEndsTheBusyState) {
  server.answer("/ReadDirectory.aspx",
                RawServer::response(200, "<frameset><frame name=\"Main\" src=\"" + server.base() +
                                             "/mulu\"></frameset>"));
  server.answer("/mulu",
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                "Content-Disposition: attachment; filename=mulu.bin\r\nContent-Length: 4\r\n"
                "Connection: close\r\n\r\nabcd");
  form->window().show();
  runCommand(false);
  ASSERT_TRUE(form->PicBook().isVisible()) << "up until the pane reports";
  ASSERT_TRUE(form->Timer2().isEnabled());
  EXPECT_TRUE(testsupport::pumpUntil([&] { return !form->PicBook().isVisible(); }));
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());
  expectUsable();
}

// ---- the bound on the entries of one command ----

std::string soshuResultPage(int entries) {
  std::string page = "<html><table>";
  for (int k = 0; k < entries; ++k) {
    const std::string n = std::to_string(k);
    page += "<tr><td>书名：<a href=\"Book.aspx?id=" + n + "\">第" + n + "本</a> 作者：甲</td></tr>";
  }
  return page + "<table ></html>";
}

// A book page that lists sites sites (the last "slist" only closes the list).
std::string soshuBookPage(int sites) {
  std::string page = "<font class=red>结果</font><script>";
  for (int k = 0; k <= sites; ++k) {
    page += "slist(" + std::to_string(100 + k) + ",'站" + std::to_string(k) + "','u');";
  }
  return page + "</script><script src=stv.js></script>";
}

struct BoundCase {
  const char* name;
  bool search;  // a title search into List1, else a lookup into List2
  int offered;  // entries the page holds
};

class ListBoundTest : public FailureTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ListBoundTest, OneCommandListsAtMostTwentyThousandEntries) {
  const BoundCase& c = GetParam();
  constexpr int kBound = 20000;
  tk::ListBox* list = nullptr;
  if (c.search) {
    server.answer("/Search.aspx", RawServer::response(200, soshuResultPage(c.offered)));
    form->Text1().setText(u"第本");
    form->Command1_Click();
    list = &form->List1();
  } else {
    server.answer("/Book.aspx", RawServer::response(200, soshuBookPage(c.offered)));
    form->List1().addItem(u"某书\tBook.aspx?id=1");
    form->List1().select(0);
    form->List1_DblClick();
    list = &form->List2();
  }

  const int listed = std::min(c.offered, kBound);
  ASSERT_EQ(list->count(), listed);
  EXPECT_EQ(list->item(0).substr(0, 2), c.search ? u"第0" : u"站0");
  const std::u16string last = list->item(listed - 1);
  const std::u16string lastLabel =
      (c.search ? u"第" : u"站") + FromUtf8(std::to_string(listed - 1));
  EXPECT_EQ(last.substr(0, lastLabel.size()), lastLabel) << "the first entries are kept, in order";
  if (c.offered > kBound) {
    ASSERT_EQ(recorder.messages.size(), 1u) << "said once";
    EXPECT_EQ(recorder.messages[0].text, u"结果太多，只列出了前 20000 项。");
    EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  } else {
    EXPECT_TRUE(recorder.messages.empty());
  }
  expectUsable();

  // The bound is per command: the next one lists afresh.
  recorder.messages.clear();
  if (c.search) {
    form->Command1_Click();
    EXPECT_EQ(form->List1().count(), listed);
  } else {
    // A lookup adds to List2; emptied first, the next lookup shows its own count alone.
    form->List2().clear();
    form->List1_DblClick();
    EXPECT_EQ(form->List2().count(), listed) << "the site list's count starts afresh as well";
  }
  EXPECT_EQ(recorder.messages.size(), c.offered > kBound ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListBoundTest,
                         ::testing::Values(BoundCase{"SearchPastTheBound", true, 20005},
                                           BoundCase{"SearchAtTheBound", true, 20000},
                                           BoundCase{"LookupPastTheBound", false, 20005}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

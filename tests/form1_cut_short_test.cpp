// SPDX-License-Identifier: GPL-3.0-or-later

// A SoDu page that the site stops sending before its end: short of its Content-Length on a
// kept-alive connection and on one the server announced it would close, a chunked page
// without its last chunk, a page without a length whose connection is reset. SoDu pages have
// no end marker, so only the framing tells a half page from a whole one. The command fails
// with the cut-short message and keeps only what whole pages gave, never the half page.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using testsupport::RawServer;

// The sample sites' pages over a raw socket, so that one of them can be cut short: its head
// announces the whole body, the body stops at the byte cut() gives and the connection ends.
// How each page is framed, and so how its cut shows.
enum class Framing {
  LengthKeptAlive,  // Content-Length, connection kept
  LengthClosed,     // Content-Length, Connection: close
  Chunked,          // chunked; a cut page stops before its last chunk and the connection ends
  Reset,            // no length, ends at the close; a cut page's connection is reset
};

class CuttingSites {
 public:
  // Where to stop the body of the page at target; npos sends it whole.
  using Cut = std::function<std::size_t(const std::string& target, const std::string& body)>;

  CuttingSites(Framing framing, Cut cut) : framing_(framing), cut_(std::move(cut)) {}

  Endpoints endpoints() const {
    const std::u16string b = raw_.base16();
    return {b + u"/soshu/", b + u"/sodu", b + u"/sodu/go/", b + u"/portal"};
  }
  // Targets of the requests, oldest first.
  std::vector<std::string> targets() const {
    std::vector<std::string> t;
    for (const std::string& r : raw_.requests()) t.push_back(RawServer::target(r));
    return t;
  }
  int cuts() const { return cuts_; }

 private:
  RawServer::Reply answer(const std::string& request) {
    const std::string target = RawServer::target(request);
    const std::size_t q = target.find('?');
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    const sample::Page page = sample::render(raw_.base(), target.substr(0, q), query);
    std::string head = "HTTP/1.1 " + std::to_string(page.status) + " X\r\n";
    if (!page.contentType.empty()) head += "Content-Type: " + page.contentType + "\r\n";
    if (!page.location.empty()) head += "Location: " + page.location + "\r\n";
    const bool keepAlive = framing_ == Framing::LengthKeptAlive || framing_ == Framing::Chunked;
    if (framing_ == Framing::Chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (framing_ != Framing::Reset) {
      head += "Content-Length: " + std::to_string(page.body.size()) + "\r\n";
    }
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    const std::size_t keep = cut_(target, page.body);
    const bool cut = keep < page.body.size();
    cuts_ += cut;
    const std::string body = cut ? page.body.substr(0, keep) : page.body;
    switch (framing_) {
      case Framing::Chunked:
        return {head + chunk(body) + (cut ? "" : "0\r\n\r\n"), cut};
      case Framing::Reset:
        return cut ? RawServer::Reply::resetAfter(head + body) : RawServer::Reply(head + body);
      default:
        return {head + body, cut || !keepAlive};
    }
  }
  static std::string chunk(const std::string& data) {
    if (data.empty()) return {};
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  }

  Framing framing_;
  Cut cut_;
  int cuts_ = 0;
  RawServer raw_{[this](const std::string& request) { return answer(request); }};
};

enum class Command { PagedSearch, SiteLookup };

struct CutCase {
  const char* name;
  Command command;
  Framing framing;
};

constexpr std::u16string_view kCutShortSearch =
    u"网站 127.0.0.1 的页面没有传完，搜索书名没有完成。请稍后再试。";
// The lookup's sentence, and the line that says the page came cut short.
constexpr std::u16string_view kNoSiteCutShort =
    u"没有搜到收录有此书的网站！\n网站 127.0.0.1 的页面没有传完。";
constexpr std::string_view kSiteMark = "/sodu/go/";  // each carrying site's catalogue link

// The first book whose one SoDu page lists at least three carrying sites.
const sample::Book* bookWithThreeSites() {
  for (const sample::Book& b : sample::books()) {
    if (b.soDuPages.empty() && b.soDuPageLinks.empty() && b.sites.size() >= 3) return &b;
  }
  return nullptr;
}

// Where the body is cut: the second result page in its middle; the book page in the link of
// its third site.
std::size_t cutPoint(Command command, const std::string& target, const std::string& body) {
  if (command == Command::PagedSearch) {
    if (target.starts_with("/sodu/searchname.aspx") && target.find("pageid=") != std::string::npos)
      return body.size() / 2;
    return std::string::npos;
  }
  if (!target.starts_with("/sodu/mulu_")) return std::string::npos;
  std::size_t at = std::string::npos;
  for (int k = 0; k < 3; ++k) {
    at = body.find(kSiteMark, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return std::string::npos;
  }
  return at + kSiteMark.size();
}

class CutShortTest : public testsupport::WindowTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openWindow(sites.endpoints()));
    recorder.messages.clear();  // the load's own
  }
  void search(std::string_view text) {
    form->Text1().setText(u16(text));
    form->OpSD().setValue(true);
    form->Command1_Click();
  }

  CuttingSites sites{GetParam().framing, [c = GetParam().command](const auto& t, const auto& b) {
                       return cutPoint(c, t, b);
                     }};
};

TEST_P(CutShortTest, FailsWithTheCutShortMessageAndKeepsOnlyWholePages) {
  const CutCase& c = GetParam();
  if (c.command == Command::PagedSearch) {
    search(sample::kCommonQuery);
    ASSERT_EQ(sites.cuts(), 1) << "the second result page was sent cut";
    // The first page's entries stay; nothing of the half page is listed.
    const auto matches = sample::booksMatching(sample::kCommonQuery);
    ASSERT_GT(matches.size(), static_cast<std::size_t>(2 * sample::kSoDuPageSize));
    ASSERT_EQ(form->List1().count(), sample::kSoDuPageSize);
    for (int i = 0; i < sample::kSoDuPageSize; ++i) {
      EXPECT_EQ(label(form->List1().item(i)), u16(matches[static_cast<std::size_t>(i)]->title));
    }
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, kCutShortSearch);
    // The paging stopped at the cut page: no third page was asked for.
    int resultPages = 0;
    for (const std::string& t : sites.targets()) {
      resultPages += t.starts_with("/sodu/searchname.aspx");
    }
    EXPECT_EQ(resultPages, 2);
  } else {
    const sample::Book* book = bookWithThreeSites();
    ASSERT_NE(book, nullptr);
    search(book->title);
    ASSERT_TRUE(recorder.messages.empty()) << "the search is whole";
    int row = -1;
    for (int i = 0; i < form->List1().count(); ++i) {
      if (label(form->List1().item(i)) == u16(book->title)) row = i;
    }
    ASSERT_GE(row, 0) << "not listed: " << book->title;
    form->List1().select(row);
    form->List1_DblClick();
    ASSERT_EQ(sites.cuts(), 1) << "the book page was sent cut in its third site";
    // The two sites before the cut are not taken as the whole list.
    EXPECT_EQ(form->List2().count(), 0);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, kNoSiteCutShort);
    // The lookup ended at the cut page: it did not read the page again for its continuations.
    int bookPages = 0;
    for (const std::string& t : sites.targets()) bookPages += t.starts_with("/sodu/mulu_");
    EXPECT_EQ(bookPages, 1);
  }
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::Information);
  expectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutShortTest,
    ::testing::Values(CutCase{"SearchKeptAlive", Command::PagedSearch, Framing::LengthKeptAlive},
                      CutCase{"SearchClosed", Command::PagedSearch, Framing::LengthClosed},
                      CutCase{"SearchChunked", Command::PagedSearch, Framing::Chunked},
                      CutCase{"SearchReset", Command::PagedSearch, Framing::Reset},
                      CutCase{"LookupKeptAlive", Command::SiteLookup, Framing::LengthKeptAlive},
                      CutCase{"LookupClosed", Command::SiteLookup, Framing::LengthClosed},
                      CutCase{"LookupChunked", Command::SiteLookup, Framing::Chunked},
                      CutCase{"LookupReset", Command::SiteLookup, Framing::Reset}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

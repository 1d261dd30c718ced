// SPDX-License-Identifier: GPL-3.0-or-later

// GetHtml against a real HTTP server on loopback, served from the same default main
// context that GetHtml dispatches while it waits.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "web/modpub.h"
#include "web/test_hooks.h"
#include "web/text.h"

using namespace ModPub;

namespace {

std::string show(std::u16string_view s) { return ToUtf8(s); }

const char* kindName(FetchFailure kind) {
  // There is no default label, so a compiler with switch warnings turned on can point out a kind
  // that has no name yet. The "?" after the switch serves values outside the enumeration.
  switch (kind) {
    case FetchFailure::Unreachable:
      return "Unreachable";
    case FetchFailure::NoAnswer:
      return "NoAnswer";
    case FetchFailure::TooLarge:
      return "TooLarge";
    case FetchFailure::RedirectRefused:
      return "RedirectRefused";
    case FetchFailure::CutShort:
      return "CutShort";
    case FetchFailure::NotFetchable:
      return "NotFetchable";
    case FetchFailure::Cancelled:
      return "Cancelled";
    case FetchFailure::ConnectionBroken:
      return "ConnectionBroken";
    case FetchFailure::Malformed:
      return "Malformed";
  }
  return "?";
}

// The kind a fetch fails with, or "page: <text>" when it returns a page.
std::string outcome(std::u16string_view url, GCancellable* cancel = nullptr) {
  try {
    return "page: " + show(FetchPage(url, cancel).text);
  } catch (const FetchError& e) {
    // The kind comes first and is followed by a space, which is where kindOf cuts. Exceptions of
    // other types are not caught and fail the test with their own text.
    return kindName(e.kind()) + std::string(" (") + e.what() + ")";
  }
}

// "NoAnswer (...)" gives "NoAnswer", while a returned page gives "page:", colon included, so a
// page cannot be mistaken for a kind. Without a space the whole text is returned.
std::string kindOf(const std::string& outcome) { return outcome.substr(0, outcome.find(' ')); }

std::string gbk(const char* utf8) {
  gsize written = 0;
  // The length -1 means that the input ends at its NUL. The output is raw bytes that are not valid
  // UTF-8, so its size is taken from written.
  gchar* out = g_convert(utf8, -1, "GBK", "UTF-8", nullptr, &written, nullptr);
  EXPECT_NE(out, nullptr);
  std::string bytes(out, written);
  g_free(out);
  return bytes;
}

using testsupport::after;
using testsupport::LoopbackServer;
using testsupport::Marker;
using testsupport::respond;

class GetHtmlTest : public ::testing::Test {
 protected:
  // The limits belong to the process and not to the fixture, so a test that shortens them would
  // otherwise cut down the fetches of later tests.
  void TearDown() override { setFetchLimits(FetchLimits{}); }
  LoopbackServer server;
};

// An HTTP error status is still an answer: the reader sees the site's own error page, and no
// FetchError is thrown.
TEST_F(GetHtmlTest, ErrorStatusBodyIsThePage) {
  server.route("/missing", [](SoupServerMessage* msg) {
    respond(msg, 404, "text/html; charset=utf-8", "<html>页面不存在</html>");
  });
  server.route("/broken", [](SoupServerMessage* msg) {
    respond(msg, 500, "text/html; charset=utf-8", "<html>服务器错误</html>");
  });
  EXPECT_EQ(show(GetHtml(server.url("/missing"))), "<html>页面不存在</html>");
  EXPECT_EQ(show(GetHtml(server.url("/broken"))), "<html>服务器错误</html>");
}

struct DecodeCase {
  const char* name;
  const char* contentType;
  // A std::string and not a C string, because the UTF-16 bodies contain zero bytes that would end
  // a C string early.
  std::string body;
  std::u16string expected;
};

TEST_F(GetHtmlTest, DecodesBodyToText) {
  const std::string gbkTitle = gbk("斗破苍穹");
  // The UTF-16 rows give the literal's length explicitly, as the zero byte would cut it short: FE
  // FF 4E 2D 00 3C is the mark, U+4E2D and "<", 6 bytes. The body "a\xFF" "b" is written in two
  // pieces because a hex escape would otherwise swallow the "b". Bytes that cannot be decoded turn
  // into U+FFFD, and the text around them is kept.
  const std::vector<DecodeCase> cases = {
      {"GBK named only in the header", "text/html; charset=gbk", "<p>" + gbkTitle + "</p>",
       u"<p>斗破苍穹</p>"},
      {"header label in capitals", "text/html; charset=GB2312", gbkTitle, u"斗破苍穹"},
      {"GBK named only in meta charset", "text/html",
       "<html><head><meta charset=\"gbk\"></head><body>" + gbkTitle,
       u"<html><head><meta charset=\"gbk\"></head><body>斗破苍穹"},
      {"GBK named only in meta http-equiv", "text/html",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">" + gbkTitle,
       u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">斗破苍穹"},
      {"header wins over meta", "text/html; charset=utf-8", "<meta charset=gbk>\xE4\xB8\xAD",
       u"<meta charset=gbk>中"},
      {"UTF-8 byte-order mark", "text/html", "\xEF\xBB\xBF<p>\xE4\xB8\xAD</p>", u"<p>中</p>"},
      {"UTF-16LE byte-order mark", "text/html", std::string("\xFF\xFE\x2D\x4E<\0", 6), u"中<"},
      {"UTF-16BE byte-order mark", "text/html", std::string("\xFE\xFF\x4E\x2D\0<", 6), u"中<"},
      {"no charset, valid UTF-8", "text/html", "<p>\xE4\xB8\xAD\xE6\x96\x87</p>", u"<p>中文</p>"},
      {"no charset, not UTF-8: GB18030", "text/html", "<p>" + gbkTitle + "</p>",
       u"<p>斗破苍穹</p>"},
      {"unknown label: not UTF-8, so GB18030", "text/html; charset=x-no-such-set", gbkTitle,
       u"斗破苍穹"},
      {"invalid UTF-8 byte", "text/html; charset=utf-8",
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {"invalid GBK lead byte", "text/html; charset=gbk", "a\x81 b", u"a\uFFFD b"},
      {"GBK cut off at the end", "text/html; charset=gbk", gbkTitle + "\xB6", u"斗破苍穹\uFFFD"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string path = "/page" + std::to_string(i);
    // The handler refers to the table row by reference, which holds because the request is served
    // while GetHtml runs below. Each row has a path of its own, so an answer can't come from an
    // earlier route.
    server.route(path, [&c](SoupServerMessage* msg) { respond(msg, 200, c.contentType, c.body); });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(GetHtml(server.url(path))), show(c.expected));
  }
}

// Where the byte-order mark, the header and the page's <meta> disagree: the mark wins over
// both and gives UTF-16 its byte order, the header wins over the <meta>.
TEST_F(GetHtmlTest, ByteOrderMarkWinsOverHeaderAndMeta) {
  const std::string gbkTitle = gbk("斗破苍穹");
  const std::string utf8Bom = "\xEF\xBB\xBF";
  // A <meta> that could be read as ASCII can't be in UTF-16, so its utf-16 label is taken as
  // UTF-8. In the row cut in the middle, 5 bytes leave one over after the mark and U+4E2D, and
  // that single byte becomes one U+FFFD.
  const std::vector<DecodeCase> cases = {
      {"UTF-8 mark on a page sent as GBK", "text/html; charset=gbk",
       utf8Bom + "<p>\xE4\xB8\xAD\xE6\x96\x87</p>", u"<p>中文</p>"},
      {"UTF-8 mark on a page whose meta says GBK", "text/html",
       utf8Bom + "<meta charset=gbk>\xE4\xB8\xAD", u"<meta charset=gbk>中"},
      {"big-endian mark on a page sent as utf-16", "text/html; charset=utf-16",
       std::string("\xFE\xFF\x4E\x2D\0<", 6), u"中<"},
      {"big-endian mark on a page sent as utf-16le", "text/html; charset=utf-16le",
       std::string("\xFE\xFF\x4E\x2D\0<", 6), u"中<"},
      {"little-endian mark on a page sent as utf-16be", "text/html; charset=utf-16be",
       std::string("\xFF\xFE\x2D\x4E<\0", 6), u"中<"},
      {"little-endian mark on a page sent as GBK", "text/html; charset=gbk",
       std::string("\xFF\xFE\x2D\x4E<\0", 6), u"中<"},
      {"utf-16 without a mark is little-endian", "text/html; charset=utf-16",
       std::string("\x2D\x4E<\0", 4), u"中<"},
      {"a mark and nothing else", "text/html; charset=gbk", utf8Bom, u""},
      {"UTF-16 cut in the middle of a unit", "text/html", std::string("\xFE\xFF\x4E\x2D\0", 5),
       u"中\uFFFD"},
      {"header GBK wins over meta UTF-8", "text/html; charset=gbk",
       "<meta charset=utf-8>" + gbkTitle, u"<meta charset=utf-8>斗破苍穹"},
      {"meta utf-16 on an ASCII-readable page means UTF-8", "text/html",
       "<meta charset=utf-16>\xE4\xB8\xAD", u"<meta charset=utf-16>中"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string path = "/conflict" + std::to_string(i);
    server.route(path, [&c](SoupServerMessage* msg) { respond(msg, 200, c.contentType, c.body); });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(GetHtml(server.url(path))), show(c.expected));
  }
}

TEST_F(GetHtmlTest, FollowsRedirect) {
  server.route("/old",
               [](SoupServerMessage* msg) { soup_server_message_set_redirect(msg, 302, "/new"); });
  server.route("/new", [](SoupServerMessage* msg) {
    respond(msg, 200, "text/html; charset=utf-8", "<p>已搬家</p>");
  });
  EXPECT_EQ(show(GetHtml(server.url("/old"))), "<p>已搬家</p>");
  // The page text alone shows that the redirect was followed; this shows that the last request
  // really went to the new path.
  EXPECT_EQ(server.lastTarget(), "/new");
}

TEST_F(GetHtmlTest, ServerThatNeverAnswersEndsInTimeout) {
  // In order: the limit for a single wait, the limit for the whole fetch, and the page cap in
  // bytes, here 1 MiB. The short times keep the test quick.
  setFetchLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1500), 1 << 20});
  server.route("/hang", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  // Started before the fetch, so that reached() later tells whether the fetch took ten seconds or
  // more.
  const testsupport::Marker farBelowTheBuiltInLimits(std::chrono::seconds(10));
  try {
    GetHtml(server.url("/hang"));
    FAIL() << "a fetch that never gets an answer returned";
  } catch (const FetchError& e) {
    // The error carries the host apart from its message, and the message names it too, so the user
    // can be told which site did not answer.
    EXPECT_EQ(e.host(), "127.0.0.1");
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    EXPECT_EQ(e.kind(), FetchFailure::NoAnswer) << e.what();
  }
  // Far below the built-in limits: the shortened ones were applied.
  EXPECT_FALSE(farBelowTheBuiltInLimits.reached());
}

// Data keeps arriving, so no single read times out; the overall limit still ends it.
TEST_F(GetHtmlTest, TrickledBodyEndsAtOverallTimeout) {
  setFetchLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1200), 1 << 20});
  struct Trickle {
    SoupServerMessage* msg;
    guint source;
  };
  // Each timer holds a raw pointer to its Trickle. The objects live on the heap, so those pointers
  // stay good when the vector grows and moves its elements.
  std::vector<std::unique_ptr<Trickle>> trickles;
  server.route("/trickle", [&trickles](SoupServerMessage* msg) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    auto t = std::make_unique<Trickle>(Trickle{msg, 0});
    // Three bytes every 200 ms stay well under the 1000 ms allowed for one wait, so the 1200 ms
    // for the whole fetch must end it. Unpausing makes the server send what was appended; the
    // literal is static, so it needs no copy.
    t->source = g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
          auto* tr = static_cast<Trickle*>(data);
          soup_message_body_append(soup_server_message_get_response_body(tr->msg),
                                   SOUP_MEMORY_STATIC, "<p>", 3);
          soup_server_message_unpause(tr->msg);
          return G_SOURCE_CONTINUE;
        },
        t.get());
    trickles.push_back(std::move(t));
  });
  const testsupport::Marker farBelowTheBuiltInLimits(std::chrono::seconds(10));
  EXPECT_EQ(kindOf(outcome(server.url("/trickle"))), "NoAnswer");
  EXPECT_FALSE(farBelowTheBuiltInLimits.reached());
  // The timers would repeat for ever and read their Trickle each time, so they are removed before
  // the vector goes.
  for (const auto& t : trickles) g_source_remove(t->source);
}

TEST_F(GetHtmlTest, RefusedPortNamesTheHost) {
  const testsupport::IdlePort refusing(testsupport::IdlePort::Kind::Refusing);
  try {
    GetHtml(refusing.base16() + u"/");
    ADD_FAILURE() << "a refused connection returned a page";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.host(), "127.0.0.1");
    EXPECT_EQ(e.kind(), FetchFailure::Unreachable) << e.what();
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
}

TEST_F(GetHtmlTest, OnlyHttpAndHttpsAreFetched) {
  gchar* dir = g_dir_make_tmp("talvenor-fetch-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string file = std::string(dir) + "/page.html";
  // The file really exists and is readable, so a refusal is due to the scheme and not to a missing
  // file.
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "<p>local</p>", -1, nullptr));
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> urls = {
      "file://" + file,          "data:text/html,<p>inline</p>", "ftp://127.0.0.1:" + port + "/",
      "localhost:" + port + "/", "127.0.0.1:" + port + "/",      "",
  };
  for (const auto& url : urls) {
    EXPECT_EQ(kindOf(outcome(FromUtf8(url))), "NotFetchable") << url;
  }
  // The server was within reach of two of these addresses, so a count of zero shows that they were
  // turned down before a connection was used.
  EXPECT_EQ(server.requestCount(), 0);
  // A directory can be removed only when it is empty, so the file goes first.
  g_remove(file.c_str());
  g_rmdir(dir);
  g_free(dir);
}

struct CapCase {
  const char* name;
  std::size_t bodyBytes;
  bool chunked;
  bool fits;
};

TEST_F(GetHtmlTest, BodyOverTheCapFails) {
  constexpr std::size_t kCap = 200 * 1024;
  setFetchLimits({std::chrono::milliseconds(15000), std::chrono::milliseconds(60000), kCap});
  // The cap itself is allowed and one byte more is not. With a length the excess is announced in
  // the header; a chunked body announces nothing, so it has to be counted as it arrives.
  const std::vector<CapCase> cases = {
      {"exactly the cap", kCap, false, true},
      {"one byte over, with length", kCap + 1, false, false},
      {"exactly the cap, chunked", kCap, true, true},
      {"one byte over, chunked", kCap + 1, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "/big" + std::to_string(i);
    server.route(path, [&c](SoupServerMessage* msg) {
      const std::string body(c.bodyBytes, 'x');
      soup_server_message_set_status(msg, 200, nullptr);
      SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
      soup_message_headers_set_content_type(headers, "text/html", nullptr);
      if (c.chunked) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
      SoupMessageBody* out = soup_server_message_get_response_body(msg);
      // Several chunks, so the client sees the body arrive in pieces.
      for (std::size_t at = 0; at < body.size(); at += 50000) {
        soup_message_body_append(out, SOUP_MEMORY_COPY, body.data() + at,
                                 std::min<std::size_t>(50000, body.size() - at));
      }
      soup_message_body_complete(out);
    });
    if (c.fits) {
      // The body is plain ASCII, so one byte becomes one UTF-16 unit and the two sizes can be
      // compared.
      EXPECT_EQ(GetHtml(server.url(path)).size(), c.bodyBytes);
    } else {
      EXPECT_EQ(kindOf(outcome(server.url(path))), "TooLarge");
    }
  }
}

using testsupport::RawServer;

TEST(GetHtmlUrl, CharactersAUrlCannotCarryAreEscaped) {
  // A raw server is used because it keeps the request line as it was sent; an HTTP library on this
  // side could decode the escapes before the test sees them.
  RawServer raw([](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
           "Connection: close\r\n\r\nok";
  });
  struct Case {
    const char* name;
    std::string target;  // after the server's base
    std::string line;    // the request line the server saw
  };
  // A "%" is kept when two hex digits follow and becomes %25 otherwise. In "%zz%4%%E4" the first
  // three stand before "zz", "4%" and "%E", so each is escaped, while %E4 stays: %25zz%254%25%E4.
  // Escaping them all would encode a caller's own escapes twice.
  const Case cases[] = {
      // Raw characters are escaped; what the caller had encoded already is left alone.
      {"RawAndEncoded", "/a b?wd=斗破 x&v=%E4%B8%AD|\"<>^`{}",
       "GET /a%20b?wd=%E6%96%97%E7%A0%B4%20x&v=%E4%B8%AD%7C%22%3C%3E%5E%60%7B%7D HTTP/1.1"},
      // A "%" that starts no triplet is a character of the title, sent as %25.
      {"LonePercent", "/s?q=50%", "GET /s?q=50%25 HTTP/1.1"},
      {"PercentBeforeNonHex", "/s?q=%zz%4%%E4", "GET /s?q=%25zz%254%25%E4 HTTP/1.1"},
      {"ControlCharacters", "/s?q=a\tb\x01-\x7f", "GET /s?q=a%09b%01-%7F HTTP/1.1"},
      // The characters a query is made of reach the service as they are.
      {"QueryDelimiters", "/s?a=1&b=2+3;c=[x]/y:z@w!$'()*,",
       "GET /s?a=1&b=2+3;c=[x]/y:z@w!$'()*, HTTP/1.1"},
      {"FragmentStaysOff", "/s?q=a?b#frag", "GET /s?q=a?b HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(GetHtml(FromUtf8(raw.base() + c.target))), "ok");
    EXPECT_EQ(raw.requestLine(), c.line);
  }
}

TEST_F(GetHtmlTest, FetchStartedDuringAWaitFinishesFirst) {
  // The outer page is ready at 200 ms, while the inner fetch (started at 50 ms, ready at
  // 600 ms) is still waiting: the outer fetch must still return after the inner one.
  auto delayed = [](guint ms, std::string body) {
    return [ms, body](SoupServerMessage* msg) {
      soup_server_message_pause(msg);
      // The answer is given from a timer after this handler has returned, so the message needs a
      // reference of its own until then; the timer drops it after unpausing.
      g_object_ref(msg);
      after(ms, [msg, body] {
        respond(msg, 200, "text/html; charset=utf-8", body);
        soup_server_message_unpause(msg);
        g_object_unref(msg);
      });
    };
  };
  server.route("/outer", delayed(200, "外层"));
  server.route("/inner", delayed(550, "内层"));
  std::vector<std::string> finished;
  // This callback runs inside the outer GetHtml, which dispatches the main context while it waits,
  // so the inner call sits on top of it on the stack. That is why the outer one can't return
  // first, although its page is ready earlier.
  after(50, [&] {
    // The callback is called from the main loop, where an exception must not escape, so a failure
    // is recorded as text and shows up in the comparison below.
    try {
      finished.push_back("inner:" + show(GetHtml(server.url("/inner"))));
    } catch (const std::exception& e) {
      finished.push_back(std::string("inner failed: ") + e.what());
    }
  });
  finished.push_back("outer:" + show(GetHtml(server.url("/outer"))));
  EXPECT_EQ(finished, (std::vector<std::string>{"inner:内层", "outer:外层"}));
}

}  // namespace

namespace {

// A resolver that knows no host, put in place of the system's so that "host not found"
// needs no network.
struct NoHostResolver {
  GResolver parent;
};
struct NoHostResolverClass {
  GResolverClass parent;
};
// The macro generates no_host_resolver_get_type and expects functions named no_host_resolver_init
// and no_host_resolver_class_init, so these names can't be changed alone. The instance and class
// structs must begin with their parent's.
G_DEFINE_TYPE(NoHostResolver, no_host_resolver, G_TYPE_RESOLVER)

GList* noHostLookup(GResolver*, const gchar* host, GCancellable*, GError** error) {
  g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no host named %s", host);
  return nullptr;
}
GList* noHostLookupWithFlags(GResolver* r, const gchar* host, GResolverNameLookupFlags,
                             GCancellable* c, GError** error) {
  return noHostLookup(r, host, c, error);
}
void noHostLookupAsync(GResolver* r, const gchar* host, GCancellable* c,
                       GAsyncReadyCallback callback, gpointer data) {
  // The task reports its error through the callback, so the asynchronous caller sees the same
  // failure as the blocking one. The task stays alive until that callback has run, so this
  // function's reference can be dropped at once.
  GTask* task = g_task_new(r, c, callback, data);
  g_task_return_new_error(task, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "no host named %s",
                          host);
  g_object_unref(task);
}
void noHostLookupWithFlagsAsync(GResolver* r, const gchar* host, GResolverNameLookupFlags,
                                GCancellable* c, GAsyncReadyCallback callback, gpointer data) {
  noHostLookupAsync(r, host, c, callback, data);
}
GList* noHostLookupFinish(GResolver*, GAsyncResult* result, GError** error) {
  // The task holds just an error, so this passes the error on and returns null, which is how a
  // finished lookup says that it failed. It serves the plain and the with-flags variant alike,
  // since both start the same kind of task.
  return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

void no_host_resolver_class_init(NoHostResolverClass* klass) {
  GResolverClass* r = G_RESOLVER_CLASS(klass);
  // Plain and with-flags lookups are separate entries of the class, each in a blocking and an
  // asynchronous form. All are filled in, so a name lookup gets the same answer whichever way the
  // caller takes.
  r->lookup_by_name = noHostLookup;
  r->lookup_by_name_async = noHostLookupAsync;
  r->lookup_by_name_finish = noHostLookupFinish;
  r->lookup_by_name_with_flags = noHostLookupWithFlags;
  r->lookup_by_name_with_flags_async = noHostLookupWithFlagsAsync;
  r->lookup_by_name_with_flags_finish = noHostLookupFinish;
}
// There is nothing to set up, but the type macro needs the function to exist.
void no_host_resolver_init(NoHostResolver*) {}

// Puts the resolver in place for its lifetime.
class NoHostsKnown {
 public:
  // g_resolver_get_default returns a reference that belongs to the caller; it is held so that the
  // system's resolver survives while another is the default. Setting a default takes a reference
  // too, so the one from g_object_new is released.
  NoHostsKnown() : saved_(g_resolver_get_default()) {
    GResolver* none = G_RESOLVER(g_object_new(no_host_resolver_get_type(), nullptr));
    g_resolver_set_default(none);
    g_object_unref(none);
  }
  ~NoHostsKnown() {
    // The old resolver is put back before its reference is given up, so there is a valid default
    // throughout.
    g_resolver_set_default(saved_);
    g_object_unref(saved_);
  }
  // A copy would put back and release the saved resolver a second time.
  NoHostsKnown(const NoHostsKnown&) = delete;
  NoHostsKnown& operator=(const NoHostsKnown&) = delete;

 private:
  GResolver* saved_;
};

std::string header(const std::string& request, const std::string& name) {
  // The leading line break ties the name to the start of a line, so "Agent" would not be found
  // inside "User-Agent". The request line comes first, so even the first header has a break before
  // it. Letter case must match. A missing header and an empty one both give "".
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = request.find(key);
  if (at == std::string::npos) return {};
  const std::size_t from = at + key.size();
  return request.substr(from, request.find("\r\n", from) - from);
}

}  // namespace

// Every way a fetch can fail, each with its own kind, so the window can say what happened.
TEST_F(GetHtmlTest, EachFailureHasItsKind) {
  constexpr std::size_t kCap = 64 * 1024;
  setFetchLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1500), kCap});
  testsupport::IdlePort refusing(testsupport::IdlePort::Kind::Refusing);
  // Raw answers by path: what a broken or hostile server sends before it drops the line.
  RawServer raw([](const std::string& request) -> RawServer::Reply {
    // The request starts with "GET ", 4 characters, and the path runs to the next space. For "GET
    // /drop HTTP/1.1" that space is at 9, so 9 - 4 = 5 characters are taken: "/drop".
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    // An empty reply closes the connection in the normal way, while resetAfter breaks it off. Both
    // end without an answer, and both have to be reported as a broken connection.
    if (path == "/drop") return "";
    if (path == "/garbage") return "this is not http\r\n\r\n";
    if (path == "/reset") return RawServer::Reply::resetAfter("");
    if (path == "/negative-length") {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: -5\r\n"
             "Connection: close\r\n\r\n<html>x</html>";
    }
    if (path == "/short-close") {
      return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\n"
             "Connection: close\r\n\r\n<html>half";
    }
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  });
  auto redirectTo = [this](const std::string& path, const char* location) {
    // The location is captured as a pointer, so callers have to pass string literals, which live
    // as long as the program.
    server.route(path, [location](SoupServerMessage* msg) {
      soup_server_message_set_redirect(msg, 302, location);
    });
    return server.url(path);
  };
  server.route("/silent", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  server.route("/big", [](SoupServerMessage* msg) {
    respond(msg, 200, "text/html", std::string(kCap + 1, 'x'));
  });
  server.route("/slow", [](SoupServerMessage* msg) {
    soup_server_message_pause(msg);
    g_object_ref(msg);
    after(1000, [msg] {
      respond(msg, 200, "text/html", "late");
      soup_server_message_unpause(msg);
      g_object_unref(msg);
    });
  });
  GCancellable* cancel = g_cancellable_new();

  struct KindCase {
    const char* name;
    std::u16string url;
    const char* kind;
    GCancellable* cancel = nullptr;
  };
  // This replaces the resolver for every case in the table. The others are not disturbed, since
  // they use the numeric loopback address, which needs no name lookup.
  NoHostsKnown noHosts;
  // The table separates causes that look alike: no connection at all is Unreachable, a silent
  // connection is NoAnswer, and bytes that are not HTTP are Malformed. A redirect to another
  // scheme and one that goes round in circles are both RedirectRefused. An address refused from
  // the start is NotFetchable, although the same file: address reached through a redirect is not.
  const std::vector<KindCase> cases = {
      {"connection refused", refusing.base16() + u"/", "Unreachable"},
      {"host not found", u"http://no-such-host.example/", "Unreachable"},
      {"connection dropped before an answer", raw.url("/drop"), "ConnectionBroken"},
      {"connection reset before an answer", raw.url("/reset"), "ConnectionBroken"},
      {"connected, never answered", server.url("/silent"), "NoAnswer"},
      {"answer that is not HTTP", raw.url("/garbage"), "Malformed"},
      {"negative Content-Length", raw.url("/negative-length"), "Malformed"},
      {"body over the cap", server.url("/big"), "TooLarge"},
      {"redirect to file:", redirectTo("/to-file", "file:///etc/passwd"), "RedirectRefused"},
      {"redirect to data:", redirectTo("/to-data", "data:text/html,<p>x</p>"), "RedirectRefused"},
      {"redirect to ftp:", redirectTo("/to-ftp", "ftp://127.0.0.1/"), "RedirectRefused"},
      {"redirect to javascript:", redirectTo("/to-js", "javascript:alert(1)"), "RedirectRefused"},
      {"redirect to itself for ever", redirectTo("/loop", "/loop"), "RedirectRefused"},
      {"body cut short, then closed", raw.url("/short-close"), "CutShort"},
      {"not a web address", u"file:///etc/passwd", "NotFetchable"},
      {"a web address without a host", u"http:///Search.aspx", "NotFetchable"},
      {"caller cancelled during the wait", server.url("/slow"), "Cancelled", cancel},
  };
  after(300, [cancel] { g_cancellable_cancel(cancel); });
  for (const auto& c : cases) {
    const std::string got = outcome(c.url, c.cancel);
    // The whole outcome is printed with the case, so a failure shows the message of the kind that
    // did come.
    EXPECT_EQ(kindOf(got), c.kind) << c.name << ": " << got;
  }
  g_object_unref(cancel);
}

// A body shorter than its Content-Length fails however the connection ends; a whole body on
// the same kind of connection is the page.
TEST(GetHtmlCutShort, FewerBytesThanAnnouncedFail) {
  struct CutCase {
    const char* name;
    std::string answer;
    const char* expected;  // "CutShort" or "page: <text>"
  };
  const std::string html = "<html>斗破苍穹</html>";
  // Content-Length counts bytes, not characters: 6 for the opening tag, 4 * 3 for the title and 7
  // for the closing tag make 25. The other header then announces 65, so 40 bytes never come.
  const std::string length = "Content-Length: " + std::to_string(html.size()) + "\r\n";
  const std::string longer = "Content-Length: " + std::to_string(html.size() + 40) + "\r\n";
  const std::string type = "Content-Type: text/html; charset=utf-8\r\n";
  // The cut is tried under each way a connection may end, because a client may take a close for
  // the end of the page. The last row announces no length, so there the close really is the end.
  const std::vector<CutCase> cases = {
      {"kept alive, cut", "HTTP/1.1 200 OK\r\n" + type + longer + "\r\n" + html, "CutShort"},
      {"Connection: close, cut",
       "HTTP/1.1 200 OK\r\n" + type + longer + "Connection: close\r\n\r\n" + html, "CutShort"},
      {"HTTP/1.0, cut", "HTTP/1.0 200 OK\r\n" + type + longer + "\r\n" + html, "CutShort"},
      {"error status, cut", "HTTP/1.1 404 Not Found\r\n" + type + longer + "\r\n" + html,
       "CutShort"},
      {"cut before the first body byte",
       "HTTP/1.1 200 OK\r\n" + type + longer + "Connection: close\r\n\r\n", "CutShort"},
      {"kept alive, whole", "HTTP/1.1 200 OK\r\n" + type + length + "\r\n" + html,
       "page: <html>斗破苍穹</html>"},
      {"Connection: close, whole",
       "HTTP/1.1 200 OK\r\n" + type + length + "Connection: close\r\n\r\n" + html,
       "page: <html>斗破苍穹</html>"},
      {"HTTP/1.0, whole", "HTTP/1.0 200 OK\r\n" + type + length + "\r\n" + html,
       "page: <html>斗破苍穹</html>"},
      {"no length, ends at the close",
       "HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n" + html,
       "page: <html>斗破苍穹</html>"},
  };
  for (const auto& c : cases) {
    // Each case has a server of its own, so no connection is left over from the case before.
    RawServer raw([&c](const std::string&) { return c.answer; });
    const std::string got = outcome(raw.url("/book"));
    // The view compares characters; comparing two char pointers with == would compare addresses.
    if (std::string_view(c.expected) == "CutShort") {
      EXPECT_EQ(kindOf(got), "CutShort") << c.name << ": " << got;
      EXPECT_NE(got.find("the page from 127.0.0.1 was cut short"), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

namespace {

// A whole chunked body: each part as one chunk, then the last chunk.
std::string chunked(const std::vector<std::string>& parts, const std::string& end = "0\r\n\r\n") {
  std::string out;
  for (const std::string& p : parts) {
    char size[24];
    // Chunk sizes are hexadecimal: 1000 bytes are sent as "3e8". The default end is the zero-size
    // chunk that closes the body; a caller passes "" to leave it out, or an end with trailer
    // lines.
    std::snprintf(size, sizeof size, "%zx\r\n", p.size());
    out += size + p + "\r\n";
  }
  return out + end;
}

// text compressed as gzip, zlib-wrapped deflate or raw deflate.
std::string compressed(const std::string& text, GZlibCompressorFormat format) {
  GZlibCompressor* z = g_zlib_compressor_new(format, 9);
  // The compressor is called once and must finish in that call, so the buffer has room for the
  // whole input and 1024 bytes more, because data that does not shrink comes out slightly longer.
  // The result is then cut to what was written.
  std::string out(text.size() + 1024, '\0');
  gsize read = 0;
  gsize written = 0;
  const GConverterResult r =
      g_converter_convert(G_CONVERTER(z), text.data(), text.size(), out.data(), out.size(),
                          G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  EXPECT_EQ(r, G_CONVERTER_FINISHED);
  g_object_unref(z);
  out.resize(written);
  return out;
}

}  // namespace

// Without a Content-Length, a body ends where its own framing says: the last chunk of a
// chunked body, the end of a compressed stream, or a clean close. A connection that stops
// or breaks before that point, or framing that does not parse, fails as cut short; a clean
// close of a close-delimited body is its end. A status without a body is never cut short.
TEST(GetHtmlCutShort, BodiesWithoutALengthEndAtTheirFraming) {
  struct FramingCase {
    const char* name;
    RawServer::Reply answer;
    const char* expected;  // "CutShort", "Malformed" or "page: <text>"
  };
  // The page is 12 + 2000 + 12 + 14 = 2038 bytes, as each of the four characters takes three. That
  // splits into first with 1000 and rest with 1038, and leaves 38 bytes after the first 2000.
  const std::string html = "<html><body>" + std::string(2000, 'x') + "斗破苍穹</body></html>";
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
  const std::string chunkedHead = head + "Transfer-Encoding: chunked\r\n";
  const std::string closes = "Connection: close\r\n\r\n";
  const std::string first = html.substr(0, 1000);
  const std::string rest = html.substr(1000);
  const std::string gz = compressed(html, G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  const std::string gzipped = "Content-Encoding: gzip\r\n";
  auto length = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
  };
  // The table keeps pointers into this string, so it has to outlive the table and stay unchanged.
  const std::string page = "page: " + html;
  // A false beside the text keeps the connection open after the answer. The sizes are hex: "7d0"
  // is 2000, "3e8" is 1000, and "10" announces 16 bytes where 1000 follow. A gzip stream ends with
  // an 8-byte trailer, so cutting 8 bytes leaves all the text readable but without its proof of
  // being whole. Both deflate forms are accepted, since servers send either under that name. A 204
  // or 304 has no body whatever its length header says.
  const std::vector<FramingCase> cases = {
      {"chunked, whole, then closed", chunkedHead + closes + chunked({first, rest}), page.c_str()},
      {"chunked, whole, kept alive",
       {chunkedHead + "\r\n" + chunked({first, rest}), false},
       page.c_str()},
      {"chunked, with trailers", chunkedHead + closes + chunked({html}, "0\r\nX-T: 1\r\n\r\n"),
       page.c_str()},
      {"chunked, chunk extensions",
       chunkedHead + closes + "7d0;x=1\r\n" + html.substr(0, 2000) + "\r\n" +
           chunked({html.substr(2000)}),
       page.c_str()},
      {"chunked, closed before the last chunk", chunkedHead + closes + chunked({first, rest}, ""),
       "CutShort"},
      {"chunked, closed inside a chunk", chunkedHead + closes + chunked({first}, "") + "7d0\r\nxx",
       "CutShort"},
      {"chunked, closed after a chunk's data", chunkedHead + closes + "3e8\r\n" + first,
       "CutShort"},
      {"chunked, a bad chunk after a full page",
       chunkedHead + closes + chunked({html}, "") + "zz\r\n\r\n", "CutShort"},
      {"chunked, a chunk longer than its size",
       chunkedHead + closes + "10\r\n" + first + "\r\n0\r\n\r\n", "CutShort"},
      {"chunked, reset inside the body",
       RawServer::Reply::resetAfter(chunkedHead + "\r\n" + chunked({first}, "")), "CutShort"},
      {"no length, reset at 70 %",
       RawServer::Reply::resetAfter("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" +
                                    html.substr(0, html.size() * 7 / 10)),
       "CutShort"},
      {"no length, clean close at the end", head + closes + html, page.c_str()},
      {"gzip, whole, with its length", head + gzipped + length(gz) + "\r\n" + gz, page.c_str()},
      {"gzip, whole, chunked",
       chunkedHead + gzipped + closes + chunked({gz.substr(0, 10), gz.substr(10)}), page.c_str()},
      {"gzip, whole, to the close", head + gzipped + closes + gz, page.c_str()},
      {"gzip without its trailer, to the close",
       head + gzipped + closes + gz.substr(0, gz.size() - 8), "CutShort"},
      {"gzip without its trailer, length to match",
       head + gzipped + length(gz.substr(0, gz.size() - 8)) + "\r\n" + gz.substr(0, gz.size() - 8),
       "CutShort"},
      {"gzip without its end, chunked",
       chunkedHead + gzipped + closes + chunked({gz.substr(0, gz.size() / 2)}), "CutShort"},
      {"gzip, damaged", head + gzipped + closes + gz.substr(0, 10) + std::string(40, '\xff'),
       "Malformed"},
      {"deflate, zlib-wrapped",
       head + "Content-Encoding: deflate\r\n" + closes +
           compressed(html, G_ZLIB_COMPRESSOR_FORMAT_ZLIB),
       page.c_str()},
      {"deflate, raw",
       head + "Content-Encoding: deflate\r\n" + closes +
           compressed(html, G_ZLIB_COMPRESSOR_FORMAT_RAW),
       page.c_str()},
      {"204 with a Content-Length and no body",
       {"HTTP/1.1 204 No Content\r\nContent-Length: 100\r\n\r\n", false},
       "page: "},
      {"304 with a Content-Length and no body",
       {"HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n", false},
       "page: "},
  };
  for (const auto& c : cases) {
    RawServer raw([&c](const std::string&) { return c.answer; });
    const std::string got = outcome(raw.url("/book"));
    const std::string_view expected = c.expected;
    // Cut short and malformed are kept apart: the first means that the end is missing or the
    // chunks do not parse, the second that the compressed data itself is broken.
    if (expected == "CutShort") {
      EXPECT_EQ(kindOf(got), "CutShort") << c.name << ": " << got.substr(0, 200);
      EXPECT_NE(got.find("the page from 127.0.0.1 was cut short"), std::string::npos)
          << got.substr(0, 200);
    } else if (expected == "Malformed") {
      EXPECT_EQ(kindOf(got), "Malformed") << c.name << ": " << got.substr(0, 200);
    } else {
      EXPECT_EQ(got, expected) << c.name;
    }
  }
}

// The gzip content coding is asked for and undone within the page cap: a small stream that
// inflates past it is refused as too large.
TEST(GetHtmlCutShort, CompressedPagesStayWithinTheCap) {
  constexpr std::size_t kCap = 64 * 1024;
  setFetchLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(5000), kCap});
  // 16 times the cap is 1 MiB of one repeated letter, which compresses to a tiny stream. The check
  // below that it is under 8 KiB matters: its announced length is then within the cap, so the
  // refusal has to come from the inflated size.
  const std::string bomb = compressed(std::string(kCap * 16, 'a'), G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  RawServer raw([&](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb;
  });
  const std::string got = outcome(raw.url("/bomb"));
  // This test does not use the fixture that resets the limits, so it does so itself, and before
  // the first check that could leave the function.
  setFetchLimits(FetchLimits{});
  EXPECT_LT(bomb.size(), kCap / 8);
  EXPECT_EQ(kindOf(got), "TooLarge") << got.substr(0, 200);
  ASSERT_FALSE(raw.requests().empty());
  EXPECT_EQ(header(raw.requests().back(), "Accept-Encoding"), "gzip, deflate");
}

// The session's reports are held back past the deadline, as from a session that never
// reports: the wait still ends at the time limit plus the grace, and the late reports, when
// they come, find the request's state alive and free it.
TEST_F(GetHtmlTest, WaitEndsAtTheDeadlineWhenTheSessionNeverReports) {
  // The times are ordered on purpose: the cancel at 100 ms comes before the deadline at 300, the
  // grace ends at 500, and the held report comes at 1500. Whichever event ended the wait can
  // therefore be told from which markers have been reached.
  constexpr auto kTotal = std::chrono::milliseconds(300);
  constexpr auto kGrace = std::chrono::milliseconds(200);
  constexpr auto kHeld = std::chrono::milliseconds(1500);
  constexpr auto kCancelAt = std::chrono::milliseconds(100);
  struct DeadlineCase {
    const char* name;
    const char* path;
    bool cancel;  // the caller cancels at kCancelAt and drops its cancellable at once
    const char* kind;
  };
  server.route("/ready", [](SoupServerMessage* msg) { respond(msg, 200, "text/html", "ok"); });
  server.route("/silent", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  const std::vector<DeadlineCase> cases = {
      {"answer ready at once, its report held back", "/ready", false, "NoAnswer"},
      {"no answer, the cancelled request's report held back", "/silent", false, "NoAnswer"},
      {"caller cancels, the report held back", "/silent", true, "Cancelled"},
  };
  FetchLimits limits;
  limits.totalTimeout = kTotal;
  limits.deadlineGrace = kGrace;
  setFetchLimits(limits);
  // Requests of earlier tests may still be winding down, so the checks compare with this number
  // and not with zero.
  const std::size_t before = fetchesInFlight();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GCancellable* cancel = c.cancel ? g_cancellable_new() : nullptr;
    bool cancelled = false;
    if (cancel != nullptr) {
      // The timer needs a reference of its own, because the caller's is released right after the
      // fetch.
      g_object_ref(cancel);
      after(static_cast<guint>(kCancelAt.count()), [cancel, &cancelled] {
        cancelled = true;
        g_cancellable_cancel(cancel);
        g_object_unref(cancel);
      });
    }
    // The delay must be set before the fetch starts. It goes back to zero after the wait, so that
    // the closing fetch reports normally.
    setFetchReportDelay(kHeld);
    // Each started ahead of the fetch's own timer of the same length, so it fires first.
    const Marker total(kTotal);
    const Marker graceOver(kTotal + kGrace);
    const Marker reportDue(kHeld);
    EXPECT_EQ(kindOf(outcome(server.url(c.path), cancel)), c.kind);
    setFetchReportDelay(std::chrono::milliseconds(0));
    if (cancel != nullptr) g_object_unref(cancel);  // gone while the report is still held
    if (c.cancel) {
      EXPECT_TRUE(cancelled);
      EXPECT_FALSE(total.reached()) << "the cancel ended the wait, not the deadline";
    } else {
      EXPECT_TRUE(graceOver.reached()) << "the wait lasted the deadline and its grace";
      EXPECT_FALSE(reportDue.reached()) << "the deadline ended the wait, not a report";
    }
    // The state outlives the wait until the held report has come and gone.
    EXPECT_EQ(fetchesInFlight(), before + 1);
    // The report is due after 1.5 s, and the bound of four times that, 6 s, leaves room for a slow
    // machine. The exact count is checked after the wait, so running out of time shows as a
    // failure.
    testsupport::waitUntil([&] { return fetchesInFlight() <= before; }, 4 * kHeld);
    EXPECT_EQ(fetchesInFlight(), before);
  }
  // The session is still fine for the next fetch.
  EXPECT_EQ(show(GetHtml(server.url("/ready"))), "ok");
}

// The User-Agent setting goes out on every request; an empty setting sends no such header.
TEST(GetHtmlUserAgent, HeaderAsSet) {
  struct AgentCase {
    const char* name;
    std::string agent;
  };
  const std::vector<AgentCase> cases = {
      {"tool name and browser",
       "Talvenor/1.0.0 Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"},
      {"replaced by the settings", "MyReader 2"},
      {"empty: no header", ""},
  };
  RawServer raw([](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setting applies to the whole process and takes effect for the next request, so the table
    // can change it between fetches to one server. The test leaves it empty at the end.
    setUserAgent(c.agent);
    EXPECT_EQ(userAgent(), c.agent);
    EXPECT_EQ(show(GetHtml(raw.url("/"))), "ok");
    ASSERT_FALSE(raw.requests().empty());
    const std::string& request = raw.requests().back();
    EXPECT_EQ(header(request, "User-Agent"), c.agent);
    // header gives "" for a missing header as well as for an empty one, so the comparison above
    // can't tell them apart. This one looks for the name itself, which must be absent exactly when
    // the setting is empty.
    EXPECT_EQ(request.find("User-Agent:") != std::string::npos, !c.agent.empty()) << request;
  }
  setUserAgent("");
}

// The same cut on a connection that has already carried a whole page and was kept for the
// next request.
TEST(GetHtmlCutShort, CutOnAReusedConnectionFails) {
  const std::string html = "<html>第一页</html>";
  int answered = 0;
  RawServer raw([&](const std::string&) -> RawServer::Reply {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    // The first answer is whole and keeps the connection; later ones announce 100 bytes more than
    // they send and then close.
    if (answered++ == 0) {
      return {head + "Content-Length: " + std::to_string(html.size()) + "\r\n\r\n" + html, false};
    }
    return head + "Content-Length: " + std::to_string(html.size() + 100) + "\r\n\r\n" + html;
  });
  EXPECT_EQ(outcome(raw.url("/1")), "page: " + html);
  const std::string second = outcome(raw.url("/2"));
  EXPECT_EQ(kindOf(second), "CutShort") << second;
  // Two requests over one connection prove that the cut happened on the reused one. A second
  // connection would make this the same case as in the table of cut answers.
  EXPECT_EQ(raw.requests().size(), 2u);
  EXPECT_EQ(raw.connections(), 1u);  // the second request went over the kept connection
}

// After a chunked page read to its last chunk on a kept connection, the next fetch still gets
// its whole page.
TEST(GetHtmlCutShort, ChunkedPagesOneAfterAnother) {
  const std::vector<std::string> pages = {"<html>第一页</html>", "<html>第二页</html>"};
  std::size_t answered = 0;
  RawServer raw([&](const std::string&) -> RawServer::Reply {
    // The pages alternate by a running count, so each fetch expects a different text, and bytes
    // left over from the first page would show in the second.
    const std::string& html = pages[answered++ % pages.size()];
    return {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
            chunked({html.substr(0, 5), html.substr(5)}),
        false};
  });
  for (const std::string& html : pages) EXPECT_EQ(outcome(raw.url("/p")), "page: " + html);
  EXPECT_EQ(raw.requests().size(), 2u);
}

namespace {

// A server on a thread of its own that keeps its connections and answers every request with
// a short page, so a test can see a request arrive while its own main loop stands still.
class ThreadServer {
 public:
  ThreadServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address starts zeroed, so the port is 0 and the system picks a free one. getsockname
    // then reads it back, which works only after bind; the chain of conditions keeps that order
    // and stops at the first call that fails.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, when the listener, the pipe and the port are ready, since serve uses
    // the first two at once.
    thread_ = std::thread([this] { serve(); });
  }
  ~ThreadServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) close(fd);
  }
  ThreadServer(const ThreadServer&) = delete;
  ThreadServer& operator=(const ThreadServer&) = delete;

  std::u16string url(std::string_view path) const {
    return FromUtf8("http://127.0.0.1:" + std::to_string(port_) + std::string(path));
  }
  // Waits, without running the main loop, until count requests have arrived.
  bool waitForRequests(std::size_t count, std::chrono::seconds bound) {
    // The predicate is checked before waiting as well, so a request that has already arrived is
    // not missed. False means that the time ran out first.
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return requests_ >= count; });
  }

 private:
  void serve() {
    // Places 0 and 1 are fixed for the stop pipe and the listener, and clients follow from 2.
    // Loops over clients have to start there.
    std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // Bytes read so far, by connection, because a request may arrive in several pieces.
    std::map<int, std::string> pending;
    while (poll(fds.data(), fds.size(), -1) >= 0 && (fds[0].revents & POLLIN) == 0) {
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The new entry starts with no events set, so the loop below passes over it in this round,
        // and poll reports its data in the next.
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
      }
      // The index is moved on in the body and not in the header: after an erase the next client
      // has slid into place i and would otherwise be skipped.
      for (std::size_t i = 2; i < fds.size();) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
          ++i;
          continue;
        }
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // Zero means that the client closed, negative that reading failed. Its stored bytes are
        // dropped as well, since the system may give the same number to a later connection, which
        // would then begin with old data.
        if (n <= 0) {
          close(fds[i].fd);
          pending.erase(fds[i].fd);
          fds.erase(fds.begin() + static_cast<long>(i));
          continue;
        }
        std::string& in = pending[fds[i].fd];
        in.append(buffer, static_cast<std::size_t>(n));
        // A blank line ends a request, as these fetches have no body. The loop handles several
        // requests that came in one read and keeps an unfinished rest for the next.
        for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
          in.erase(0, end + 4);
          {
            // The test's thread reads the counter, hence the lock. Counting comes before the
            // reply, so once a page has been fetched its request is already included.
            std::lock_guard lock(mutex_);
            ++requests_;
          }
          arrived_.notify_all();
          static constexpr char kReply[] =
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: 2\r\n\r\nok";
          (void)!write(fds[i].fd, kReply, sizeof kReply - 1);
        }
        ++i;
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) close(fds[i].fd);
  }

  int listener_ = -1;
  // Read end first, write end second: serve polls the one, the destructor writes to the other.
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t requests_ = 0;
};

}  // namespace

// A command sends its page ahead and then lays out and paints its panel: sendNow has the
// request on the wire before that, with no further turn of the main loop. The first fetch
// leaves the connection open, as a command's pages find it after the first.
TEST(PendingPageSend, SendNowPutsTheRequestOnTheWire) {
  ThreadServer server;
  ASSERT_EQ(outcome(server.url("/first")), "page: ok");
  // The first request has to be counted before the second is sent, so that reaching 2 below can
  // mean only the new one.
  ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
  PendingPage page(server.url("/second"));
  page.sendNow();
  // This wait blocks the test's thread and gives the main loop no turn, so a request that sendNow
  // had merely queued would not arrive and the time would run out.
  EXPECT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
  // Sending early must not lose the answer: wait still collects the page of the request already on
  // its way.
  EXPECT_EQ(show(page.wait().text), "ok");
}

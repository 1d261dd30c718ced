// GetHtml against a real HTTP server on loopback, served from the same default main
// context that GetHtml dispatches while it waits.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback.h"
#include "web/modpub.h"
#include "web/text.h"

using namespace ModPub;

namespace {

std::string show(std::u16string_view s) { return ToUtf8(s); }

std::string gbk(const char* utf8) {
  gsize written = 0;
  gchar* out = g_convert(utf8, -1, "GBK", "UTF-8", nullptr, &written, nullptr);
  EXPECT_NE(out, nullptr);
  std::string bytes(out, written);
  g_free(out);
  return bytes;
}

using testsupport::after;
using testsupport::LoopbackServer;
using testsupport::respond;

class GetHtmlTest : public ::testing::Test {
 protected:
  void TearDown() override { setFetchLimits(FetchLimits{}); }
  LoopbackServer server;
};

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
  std::string body;
  std::u16string expected;
};

TEST_F(GetHtmlTest, DecodesBodyToText) {
  const std::string gbkTitle = gbk("斗破苍穹");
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
  EXPECT_EQ(server.lastTarget(), "/new");
}

TEST_F(GetHtmlTest, ServerThatNeverAnswersEndsInTimeout) {
  setFetchLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1500), 1 << 20});
  server.route("/hang", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  const auto begin = std::chrono::steady_clock::now();
  try {
    GetHtml(server.url("/hang"));
    FAIL() << "a fetch that never gets an answer returned";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.host(), "127.0.0.1");
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
  // Far below the built-in limits: the shortened ones were applied.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

// Data keeps arriving, so no single read times out; the overall limit still ends it.
TEST_F(GetHtmlTest, TrickledBodyEndsAtOverallTimeout) {
  setFetchLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1200), 1 << 20});
  struct Trickle {
    SoupServerMessage* msg;
    guint source;
  };
  std::vector<std::unique_ptr<Trickle>> trickles;
  server.route("/trickle", [&trickles](SoupServerMessage* msg) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_set_encoding(soup_server_message_get_response_headers(msg),
                                      SOUP_ENCODING_CHUNKED);
    auto t = std::make_unique<Trickle>(Trickle{msg, 0});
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
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_THROW(GetHtml(server.url("/trickle")), FetchError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  for (const auto& t : trickles) g_source_remove(t->source);
}

TEST_F(GetHtmlTest, RefusedPortNamesTheHost) {
  // A socket bound but not listening refuses connections, and keeps the port ours.
  GError* error = nullptr;
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  ASSERT_NE(socket, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(socket, any, FALSE, &error));
  GSocketAddress* bound = g_socket_get_local_address(socket, &error);
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  try {
    GetHtml(FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/"));
    ADD_FAILURE() << "a refused connection returned a page";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.host(), "127.0.0.1");
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
  }
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
}

TEST_F(GetHtmlTest, OnlyHttpAndHttpsAreFetched) {
  gchar* dir = g_dir_make_tmp("talvenor-fetch-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string file = std::string(dir) + "/page.html";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "<p>local</p>", -1, nullptr));
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> urls = {
      "file://" + file,          "data:text/html,<p>inline</p>", "ftp://127.0.0.1:" + port + "/",
      "localhost:" + port + "/", "127.0.0.1:" + port + "/",      "",
  };
  for (const auto& url : urls) {
    EXPECT_THROW(GetHtml(FromUtf8(url)), FetchError) << url;
  }
  EXPECT_EQ(server.requestCount(), 0);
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
      EXPECT_EQ(GetHtml(server.url(path)).size(), c.bodyBytes);
    } else {
      EXPECT_THROW(GetHtml(server.url(path)), FetchError);
    }
  }
}

using RawServer = testsupport::RawRequestServer;

TEST(GetHtmlUrl, CharactersAUrlCannotCarryAreEscaped) {
  RawServer raw;
  EXPECT_EQ(show(GetHtml(FromUtf8(raw.base() + "/a b?wd=斗破 x&v=%E4%B8%AD|\"<>^`{}"))), "ok");
  // Raw characters are escaped; what the caller had encoded already is left alone.
  EXPECT_EQ(raw.requestLine(),
            "GET /a%20b?wd=%E6%96%97%E7%A0%B4%20x&v=%E4%B8%AD%7C%22%3C%3E%5E%60%7B%7D HTTP/1.1");
}

TEST_F(GetHtmlTest, FetchStartedDuringAWaitFinishesFirst) {
  // The outer page is ready at 200 ms, while the inner fetch (started at 50 ms, ready at
  // 600 ms) is still waiting: the outer fetch must still return after the inner one.
  auto delayed = [](guint ms, std::string body) {
    return [ms, body](SoupServerMessage* msg) {
      soup_server_message_pause(msg);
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
  after(50, [&] {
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

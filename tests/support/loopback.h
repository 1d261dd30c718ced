// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Loopback HTTP for tests and benchmarks, with no window in sight: page servers on a free
// port of 127.0.0.1, the pages the tool's services serve, and waiting on the default main
// context, which every fetch dispatches while it waits. Web, engine and window tests and the
// benchmarks share these (target talvenor_test_net).

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// ---- waiting ------------------------------------------------------------------------------

// Runs fn once after ms on the default main context.
void after(guint ms, std::function<void()> fn);

// Runs the default main context until done() holds or the timeout passes; returns done().
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the default main context for a while.
void waitFor(std::chrono::milliseconds duration);

// Set when the default main context dispatches a timeout of this length, started when the
// marker is made. A test that must tell which of two things ended a wait lets the other one
// set a marker and checks it, in the order the loop saw them, instead of reading a clock.
class Marker {
 public:
  explicit Marker(std::chrono::milliseconds after);
  ~Marker();
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;
  bool reached() const { return reached_; }

 private:
  guint source_ = 0;
  bool reached_ = false;
};

// ---- servers ------------------------------------------------------------------------------

// Answers msg at once with this status and body.
void respond(SoupServerMessage* msg, guint status, const char* contentType,
             const std::string& body);

// Serves fixed pages, and routes that answer for themselves, on 127.0.0.1 at a free port.
// A request is matched first against the routes by path, then against the pages by path and
// query, then by path alone; anything else gets 404. Throws when it cannot listen.
class LoopbackServer {
 public:
  using Handler = std::function<void(SoupServerMessage*)>;

  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT"
  std::u16string base16() const;
  // base() followed by pathAndQuery.
  std::u16string url(std::string_view pathAndQuery) const;

  // body is sent as it is, with this content type.
  void page(std::string path, std::string body,
            std::string contentType = "text/html; charset=utf-8");
  // Requests for this page are answered only after the delay.
  void delay(std::string path, std::chrono::milliseconds ms);
  // The handler answers requests for this path (it may pause the message and answer later).
  void route(std::string path, Handler handler);
  // A WebSocket endpoint at path: the handler gets each connection as it opens (and may keep
  // a reference to it).
  void websocket(const std::string& path, std::function<void(SoupWebsocketConnection*)> handler);

  // Path and query of each request, as they came over the wire, oldest first.
  const std::vector<std::string>& requests() const { return requests_; }
  // Requests whose path and query start with prefix.
  int requestCount(std::string_view prefix = "") const;
  // Path and query of the last request ("" before the first).
  std::string lastTarget() const { return requests_.empty() ? "" : requests_.back(); }

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  struct Page {
    std::string body, type;
    std::chrono::milliseconds delay{0};
  };
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<std::string, Page> pages_;
  std::map<std::string, Handler> routes_;
  std::vector<std::unique_ptr<std::function<void(SoupWebsocketConnection*)>>> sockets_;
  std::vector<std::string> requests_;
};

// A socket server on 127.0.0.1 at a free port that answers with bytes chosen by the test, so
// it can send what an HTTP server library would not: a body shorter than its Content-Length,
// garbage, or nothing at all. Keeps each request exactly as it came over the wire. Answers come
// from the callback given, else from the bytes given per path (query ignored); a path given
// no bytes is never answered. Throws when it cannot listen.
class RawServer {
 public:
  // Implicit from a string, so most answers are written as plain text.
  struct Reply {
    Reply(std::string b, bool c = true) : bytes(std::move(b)), close(c) {}
    Reply(const char* b) : bytes(b) {}
    // Sends nothing and keeps the connection open: a server that never answers.
    static Reply silence() {
      Reply r("", false);
      r.silent = true;
      return r;
    }
    // Sends bytes, then resets the connection (RST) instead of closing it.
    static Reply resetAfter(std::string b) {
      Reply r(std::move(b));
      r.reset = true;
      return r;
    }
    std::string bytes;
    bool close = true;  // false: keep the connection for the next request
    bool silent = false;
    bool reset = false;
  };
  using Answer = std::function<Reply(const std::string& request)>;

  RawServer();
  explicit RawServer(Answer answer);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::u16string base16() const;
  std::u16string url(std::string_view pathAndQuery) const;

  // Without a callback: requests for path get this reply (as a rule its bytes, then the
  // connection closes); "" leaves them unanswered.
  void answer(const std::string& path, Reply reply) {
    answers_.insert_or_assign(path, std::move(reply));
  }
  // A whole response with this status and body, ending with Connection: close.
  static std::string response(int status, const std::string& body);

  // Each request (head and all), oldest first.
  const std::vector<std::string>& requests() const { return requests_; }
  std::size_t connections() const { return connections_.size(); }
  // The first line of the last request ("" before the first).
  std::string requestLine() const;
  // Path and query of a request as it came.
  static std::string target(const std::string& request);

 private:
  struct Connection;
  static gboolean incoming(GSocketService*, GSocketConnection*, GObject*, gpointer);
  static void readMore(Connection* c);
  static void onRead(GObject*, GAsyncResult*, gpointer);
  Reply byPath(const std::string& request) const;

  Answer answer_;
  GSocketService* service_;
  guint16 port_ = 0;
  std::map<std::string, Reply> answers_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::string> requests_;
};

// A port of 127.0.0.1, held for as long as the object lives, that no server serves. Refusing:
// bound and not listening, so a connection is refused at once. Silent: listening, so the
// kernel completes a connection from its backlog and nothing ever answers; only a cancel or a
// time limit ends a fetch from it.
class IdlePort {
 public:
  enum class Kind { Refusing, Silent };
  explicit IdlePort(Kind kind);
  ~IdlePort();
  IdlePort(const IdlePort&) = delete;
  IdlePort& operator=(const IdlePort&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::u16string base16() const;
  // A connection waits in the backlog: a fetch has started.
  bool connected() const;

 private:
  GSocket* socket_ = nullptr;
  int port_ = 0;
};

// ---- pages --------------------------------------------------------------------------------

// The portal's top list with this many title rows, titles "书名0", "书名1", ...: each row
// holds six "href", the second leading to the title, between the markers the hot list cuts.
std::string portalTopListPage(int rows = 15);

// An address where nothing listens: a fetch from it fails at once. The same as UTF-8, for
// environment variables.
inline constexpr std::u16string_view kNothingListens = u"http://127.0.0.1:9";
inline constexpr std::string_view kNothingListensUtf8 = "http://127.0.0.1:9";

}  // namespace testsupport

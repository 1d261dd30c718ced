// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/loopback.h"

#include <sys/socket.h>

#include <stdexcept>

#include "web/text.h"

namespace testsupport {

// These helpers let a test run clients and servers together on one default main context, so a wait
// must keep that context running for the servers to answer. LoopbackServer and RawServer bind port
// 0, read back the port the system chose and record requests before answering them. LoopbackServer
// picks the answer from its routes, then its pages, while RawServer gathers raw bytes until the
// end of the head and writes back whatever its callback or table gives. IdlePort only holds a
// port, and the last function builds a page to serve.
void after(guint ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Returning this makes the timer fire once. GLib then calls the destroy function below,
        // which frees the heap copy of fn.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Marker::Marker(std::chrono::milliseconds after) {
  source_ = g_timeout_add(
      static_cast<guint>(after.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Marker*>(data);
        self->reached_ = true;
        // The source is gone once this callback returns, so the destructor must not remove its id
        // again.
        self->source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

Marker::~Marker() {
  // A timeout still pending holds a pointer to this marker and would write to it after its end.
  if (source_ != 0) g_source_remove(source_);
}

// done() is asked before each turn of the loop and once more at the end, so it must bear repeated
// calls. If it holds at the start, nothing is dispatched. Each turn may block, and the alarm is
// what wakes the loop when nothing else happens.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool expired = false;
  const guint alarm = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(timeout.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  while (!expired && !done()) g_main_context_iteration(nullptr, TRUE);
  // The alarm points at a local variable, so it may not outlive this call. Once expired it has
  // already removed itself.
  if (!expired) g_source_remove(alarm);
  return done();
}

void waitFor(std::chrono::milliseconds duration) {
  // The condition never holds, so only the alarm ends the wait.
  waitUntil([] { return false; }, duration);
}

void respond(SoupServerMessage* msg, guint status, const char* contentType,
             const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  // The body is copied, so the caller's string may change or go while the message is still being
  // sent.
  soup_server_message_set_response(msg, contentType, SOUP_MEMORY_COPY, body.data(), body.size());
}

// ---- LoopbackServer -----------------------------------------------------------------------

LoopbackServer::LoopbackServer() : server_(soup_server_new(nullptr, nullptr)) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    // A constructor that throws gets no destructor call, so the server is released here.
    g_object_unref(server_);
    throw std::runtime_error("loopback server: " + why);
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // The null path makes this the handler for every path without a more specific one, such as a
  // WebSocket endpoint. It is given this, so the object must stay at its address.
  soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
}

LoopbackServer::~LoopbackServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::u16string LoopbackServer::base16() const { return ModPub::FromUtf8(base()); }

std::u16string LoopbackServer::url(std::string_view pathAndQuery) const {
  return ModPub::FromUtf8(base() + std::string(pathAndQuery));
}

void LoopbackServer::page(std::string path, std::string body, std::string contentType) {
  // The assignment below replaces the whole entry, so a delay set earlier is carried over. page()
  // and delay() can therefore be called in either order.
  const std::chrono::milliseconds delay = pages_[path].delay;
  pages_[std::move(path)] = Page{std::move(body), std::move(contentType), delay};
}

void LoopbackServer::delay(std::string path, std::chrono::milliseconds ms) {
  pages_[std::move(path)].delay = ms;
}

void LoopbackServer::route(std::string path, Handler handler) {
  routes_[std::move(path)] = std::move(handler);
}

void LoopbackServer::websocket(const std::string& path,
                               std::function<void(SoupWebsocketConnection*)> handler) {
  // libsoup keeps the raw pointer passed below. Holding each handler in its own allocation keeps
  // that pointer valid when the vector grows.
  sockets_.push_back(
      std::make_unique<std::function<void(SoupWebsocketConnection*)>>(std::move(handler)));
  soup_server_add_websocket_handler(
      server_, path.c_str(), nullptr, nullptr,
      [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
         gpointer data) {
        (*static_cast<std::function<void(SoupWebsocketConnection*)>*>(data))(connection);
      },
      sockets_.back().get(), nullptr);
}

int LoopbackServer::requestCount(std::string_view prefix) const {
  int n = 0;
  for (const std::string& r : requests_) n += r.starts_with(prefix) ? 1 : 0;
  return n;
}

void LoopbackServer::handle(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                            gpointer self) {
  auto* server = static_cast<LoopbackServer*>(self);
  GUri* uri = soup_server_message_get_uri(msg);
  const std::string path = g_uri_get_path(uri);
  std::string full = path;
  if (const char* q = g_uri_get_query(uri)) full += std::string("?") + q;
  // Recorded before the lookup, so requests that end in 404 count as well.
  server->requests_.push_back(full);

  if (const auto route = server->routes_.find(path); route != server->routes_.end()) {
    // The route takes over the whole answer, and no page delay applies to it.
    route->second(msg);
    return;
  }
  // With pages "/a?x=1" and "/a", a request for "/a?x=1" gets the first and one for "/a?x=2" falls
  // back to the second.
  auto it = server->pages_.find(full);
  if (it == server->pages_.end()) it = server->pages_.find(path);
  if (it == server->pages_.end()) {
    respond(msg, 404, "text/plain", "not found");
    return;
  }
  const Page& p = it->second;
  respond(msg, 200, p.type.c_str(), p.body);
  if (p.delay.count() > 0) {
    // The response is already filled in, and pausing only holds it back. The extra reference keeps
    // the message alive until the timer resumes it.
    soup_server_message_pause(msg);
    g_object_ref(msg);
    g_timeout_add_once(
        static_cast<guint>(p.delay.count()),
        [](gpointer m) {
          auto* message = static_cast<SoupServerMessage*>(m);
          soup_server_message_unpause(message);
          g_object_unref(message);
        },
        msg);
  }
}

// ---- RawServer ----------------------------------------------------------------------------

struct RawServer::Connection {
  RawServer* server;
  GSocketConnection* connection;
  GCancellable* cancel;
  std::string request;
  // The asynchronous read writes here after readMore() has returned, so a Connection must not move
  // while a read is pending.
  char buffer[4096];
};

RawServer::RawServer() : RawServer(Answer{}) {}

RawServer::RawServer(Answer answer) : answer_(std::move(answer)), service_(g_socket_service_new()) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  GError* error = nullptr;
  const bool listening =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service_), wanted, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
  g_object_unref(wanted);
  g_object_unref(loopback);
  if (!listening) {
    const std::string why = error->message;
    g_error_free(error);
    g_object_unref(service_);
    throw std::runtime_error("raw server: " + why);
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(service_, "incoming", G_CALLBACK(&RawServer::incoming), this);
  g_socket_service_start(service_);
}

RawServer::~RawServer() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  for (const auto& c : connections_) {
    // The pending read ends cancelled later and touches nothing of the connection.
    g_cancellable_cancel(c->cancel);
    // Drops the references taken in incoming(), after the cancel above.
    g_object_unref(c->cancel);
    g_object_unref(c->connection);
  }
}

std::u16string RawServer::base16() const { return ModPub::FromUtf8(base()); }

std::u16string RawServer::url(std::string_view pathAndQuery) const {
  return ModPub::FromUtf8(base() + std::string(pathAndQuery));
}

std::string RawServer::response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string RawServer::requestLine() const {
  return requests_.empty() ? std::string()
                           : requests_.back().substr(0, requests_.back().find("\r\n"));
}

std::string RawServer::target(const std::string& request) {
  // For "GET /a?b=1 HTTP/1.1" the first space is at 3 and the next at 10, so six characters from 4
  // give "/a?b=1".
  const std::size_t from = request.find(' ') + 1;
  return request.substr(from, request.find(' ', from) - from);
}

RawServer::Reply RawServer::byPath(const std::string& request) const {
  const std::string path = target(request);
  const auto it = answers_.find(path.substr(0, path.find('?')));
  // An unknown path and an empty answer both stay silent. An empty answer marked reset is let
  // through, so that the connection can be reset without sending a byte.
  if (it == answers_.end() || (it->second.bytes.empty() && !it->second.reset)) {
    return Reply::silence();
  }
  return it->second;
}

gboolean RawServer::incoming(GSocketService*, GSocketConnection* connection, GObject*,
                             gpointer data) {
  auto* self = static_cast<RawServer*>(data);
  // The signal only lends the connection, so a reference is taken. Entries stay until the server
  // goes, so connections() also counts those already closed.
  self->connections_.push_back(std::make_unique<Connection>(Connection{
      self, G_SOCKET_CONNECTION(g_object_ref(connection)), g_cancellable_new(), {}, {}}));
  readMore(self->connections_.back().get());
  return TRUE;
}

void RawServer::readMore(Connection* c) {
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(c->connection)), c->buffer,
                            sizeof c->buffer, G_PRIORITY_DEFAULT, c->cancel, &RawServer::onRead, c);
}

void RawServer::onRead(GObject* stream, GAsyncResult* result, gpointer data) {
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (n <= 0) return;  // closed, or the server is going away
  // Reached only after a successful read, because after a cancel the Connection may no longer
  // exist.
  auto* c = static_cast<Connection*>(data);
  c->request.append(c->buffer, static_cast<std::size_t>(n));
  // The search covers everything gathered so far, since the blank line may be split between two
  // reads. A body that has not arrived by then is not waited for.
  if (c->request.find("\r\n\r\n") == std::string::npos) return readMore(c);
  RawServer* self = c->server;
  self->requests_.push_back(c->request);
  const Reply reply = self->answer_ ? self->answer_(c->request) : self->byPath(c->request);
  // No new read is started, and the connection stays open until the server is destroyed.
  if (reply.silent) return;
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(c->connection)),
                            reply.bytes.data(), reply.bytes.size(), nullptr, nullptr, nullptr);
  if (reply.reset) {
    // A zero linger time makes the close send RST instead of FIN.
    const struct linger now = {1, 0};
    GSocket* socket = g_socket_connection_get_socket(c->connection);
    setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    g_socket_close(socket, nullptr);
  } else if (reply.close) {
    g_io_stream_close(G_IO_STREAM(c->connection), nullptr, nullptr);
  } else {
    // Without this, the old blank line would make the next read look like a complete request at
    // once.
    c->request.clear();
    readMore(c);
  }
}

// ---- IdlePort -----------------------------------------------------------------------------

IdlePort::IdlePort(Kind kind) {
  GError* error = nullptr;
  socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  // The chain stops at the first step that fails and leaves its reason in error. Refusing skips
  // the listen step.
  const bool ready = socket_ != nullptr && g_socket_bind(socket_, any, FALSE, &error) &&
                     (kind == Kind::Refusing || g_socket_listen(socket_, &error));
  g_object_unref(any);
  g_object_unref(loopback);
  GSocketAddress* bound = ready ? g_socket_get_local_address(socket_, &error) : nullptr;
  // A null address stands for a failure at any step above, so one branch cleans up for all of
  // them.
  if (bound == nullptr) {
    const std::string why = error != nullptr ? error->message : "no address";
    g_clear_error(&error);
    if (socket_ != nullptr) g_object_unref(socket_);
    throw std::runtime_error("idle port: " + why);
  }
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
}

IdlePort::~IdlePort() {
  g_socket_close(socket_, nullptr);
  g_object_unref(socket_);
}

std::u16string IdlePort::base16() const { return ModPub::FromUtf8(base()); }

bool IdlePort::connected() const {
  // A listening socket is readable while a connection waits to be accepted. Nothing here accepts
  // it, and the check does not block.
  return (g_socket_condition_check(socket_, G_IO_IN) & G_IO_IN) != 0;
}

// ---- pages --------------------------------------------------------------------------------

std::string portalTopListPage(int rows) {
  std::string page = "<html><body><table><tr><td><b>操作</b></td></tr>";
  for (int i = 0; i < rows; ++i) {
    // Only the second link and its title carry the row number: row 3 gives "/book/3" and "书名3".
    // With no rows, only the text around them remains.
    page += "<tr><td><a href=\"/a\">类</a></td><td><a href=\"/book/" + std::to_string(i) +
            "\" class=\"bookname\">书名" + std::to_string(i) +
            "</a></td><td><a href=\"/c\">作者</a></td><td><a href=\"/d\">d</a></td>"
            "<td><a href=\"/e\">e</a></td><td><a href=\"/f\">f</a></td></tr>";
  }
  return page + "</table><!--页脚分页--></body></html>";
}

}  // namespace testsupport

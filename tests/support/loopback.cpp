#include "support/loopback.h"

#include <stdexcept>

#include "web/text.h"

namespace testsupport {

void after(guint ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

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
  if (!expired) g_source_remove(alarm);
  return done();
}

void waitFor(std::chrono::milliseconds duration) {
  waitUntil([] { return false; }, duration);
}

void respond(SoupServerMessage* msg, guint status, const char* contentType,
             const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, contentType, SOUP_MEMORY_COPY, body.data(), body.size());
}

// ---- LoopbackServer -----------------------------------------------------------------------

LoopbackServer::LoopbackServer() : server_(soup_server_new(nullptr, nullptr)) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    g_object_unref(server_);
    throw std::runtime_error("loopback server: " + why);
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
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
  const std::chrono::milliseconds delay = pages_[path].delay;
  pages_[std::move(path)] = Page{std::move(body), std::move(contentType), delay};
}

void LoopbackServer::delay(std::string path, std::chrono::milliseconds ms) {
  pages_[std::move(path)].delay = ms;
}

void LoopbackServer::route(std::string path, Handler handler) {
  routes_[std::move(path)] = std::move(handler);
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
  server->requests_.push_back(full);

  if (const auto route = server->routes_.find(path); route != server->routes_.end()) {
    route->second(msg);
    return;
  }
  auto it = server->pages_.find(full);
  if (it == server->pages_.end()) it = server->pages_.find(path);
  if (it == server->pages_.end()) {
    respond(msg, 404, "text/plain", "not found");
    return;
  }
  const Page& p = it->second;
  respond(msg, 200, p.type.c_str(), p.body);
  if (p.delay.count() > 0) {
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

// ---- RawRequestServer ---------------------------------------------------------------------

RawRequestServer::RawRequestServer() : service_(g_socket_service_new()) {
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
  g_signal_connect(service_, "incoming", G_CALLBACK(&RawRequestServer::incoming), this);
  g_socket_service_start(service_);
}

RawRequestServer::~RawRequestServer() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_object_unref(service_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

gboolean RawRequestServer::incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer data) {
  auto* self = static_cast<RawRequestServer*>(data);
  self->connection_ = G_SOCKET_CONNECTION(g_object_ref(connection));
  self->readMore();
  return TRUE;
}

void RawRequestServer::readMore() {
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection_)), buffer_,
                            sizeof buffer_, G_PRIORITY_DEFAULT, nullptr, &RawRequestServer::onRead,
                            this);
}

void RawRequestServer::onRead(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<RawRequestServer*>(data);
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (n <= 0) return;
  self->request_.append(self->buffer_, static_cast<std::size_t>(n));
  if (self->request_.find("\r\n\r\n") == std::string::npos) return self->readMore();
  static constexpr char kAnswer[] =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\nok";
  g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(self->connection_)), kAnswer,
                            sizeof kAnswer - 1, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(self->connection_), nullptr, nullptr);
}

// ---- pages --------------------------------------------------------------------------------

std::string portalTopListPage(int rows) {
  std::string page = "<html><body><table><tr><td><b>操作</b></td></tr>";
  for (int i = 0; i < rows; ++i) {
    page += "<tr><td><a href=\"/a\">类</a></td><td><a href=\"/book/" + std::to_string(i) +
            "\" class=\"bookname\">书名" + std::to_string(i) +
            "</a></td><td><a href=\"/c\">作者</a></td><td><a href=\"/d\">d</a></td>"
            "<td><a href=\"/e\">e</a></td><td><a href=\"/f\">f</a></td></tr>";
  }
  return page + "</table><!--页脚分页--></body></html>";
}

}  // namespace testsupport

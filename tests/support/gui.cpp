#include "support/gui.h"

#include "app/form1.h"
#include "web/text.h"

namespace testsupport {

MessageRecorder::MessageRecorder() {
  setMessageBoxPresenter([this](const MessageBoxRequest& r) {
    messages.push_back(r);
    if (onMessage) onMessage(r);
  });
}

MessageRecorder::~MessageRecorder() { setMessageBoxPresenter({}); }

std::vector<std::u16string> MessageRecorder::texts() const {
  std::vector<std::u16string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return tk::RunUntil(done, timeout);
}

void pumpFor(std::chrono::milliseconds duration) {
  pumpUntil([] { return false; }, duration);
}

void closePopups() {
  for (Form1* f : Form1::instances()) {
    if (f != Form1::mainWindow()) f->window().destroy();
  }
  pumpUntil([] { return Form1::popupCount() == 0; }, std::chrono::seconds(5));
}

PageServer::PageServer() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    ADD_FAILURE() << "page server: " << error->message;
    g_error_free(error);
    return;
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

PageServer::~PageServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string PageServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::u16string PageServer::base16() const { return ModPub::FromUtf8(base()); }

void PageServer::page(std::string path, std::string body, std::string contentType) {
  pages_[std::move(path)] = Page{std::move(body), std::move(contentType), {}};
}

void PageServer::delay(std::string path, std::chrono::milliseconds ms) { pages_[path].delay = ms; }

void PageServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer self) {
  auto* server = static_cast<PageServer*>(self);
  GUri* uri = soup_server_message_get_uri(msg);
  std::string full = path;
  if (const char* q = g_uri_get_query(uri)) full += std::string("?") + q;
  server->requests.push_back(full);
  auto it = server->pages_.find(full);
  if (it == server->pages_.end()) it = server->pages_.find(path);
  if (it == server->pages_.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "not found", 9);
    return;
  }
  const Page& p = it->second;
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, p.type.c_str(), SOUP_MEMORY_COPY, p.body.data(),
                                   p.body.size());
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

}  // namespace testsupport

// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/hostile.h"

#include <algorithm>

namespace testsupport {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

std::string page(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>-</title></head><body>" + body +
         "</body></html>";
}

// A response that the engine, left to itself, saves as a file named by the server.
void attachment(SoupServerMessage* msg, const char* fileName, const char* type,
                const std::string& body) {
  respond(msg, 200, type, body);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                               (std::string("attachment; filename=\"") + fileName + "\"").c_str());
}

}  // namespace

struct HostileServer::Stream {
  HostileServer* server;
  std::int64_t sent = 0;
};

HostileServer::HostileServer(int floodCapMiB)
    : floodCap_(std::int64_t{floodCapMiB} << 20),
      floodChunk_(g_bytes_new_take(g_malloc0(kChunk), kChunk)) {
  LoopbackServer& s = server_;
  s.page("/ok.html", page("<h1>平安</h1><p>一页平常的目录。</p>"));
  s.page(kTopList, portalTopListPage());

  // ---- downloads ----
  s.route("/attachment", [](SoupServerMessage* msg) {
    attachment(msg, "evil.desktop", "text/plain",
               "[Desktop Entry]\nType=Application\nExec=sh -c 'echo owned'\n");
  });
  s.route("/traversal", [](SoupServerMessage* msg) {
    attachment(msg, "../../.bashrc", "text/plain", "echo owned\n");
  });
  s.page("/notes.txt", "第一章\n", "text/plain; charset=utf-8");
  s.route("/big.bin", [this](SoupServerMessage* msg) {
    soup_server_message_set_status(msg, 200, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    soup_message_headers_set_content_length(headers, kBigFile);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    auto* stream = new Stream{this};
    streams_.push_back(stream);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(&HostileServer::nextChunk), stream);
    nextChunk(msg, stream);
  });
  s.page("/go/attachment", page("<script>location.href = '/attachment';</script>"));
  s.page("/go/traversal", page("<script>location.href = '/traversal';</script>"));
  s.page("/go/big", page("<a id='a' href='/big.bin'>大文件</a>"
                         "<script>document.getElementById('a').click();</script>"));
  s.page("/go/a-download", page("<a id='a' download='evil.desktop' href='/notes.txt'>下载</a>"
                                "<script>document.getElementById('a').click();</script>"));
  s.page("/go/blob", page("<script>const a = document.createElement('a');"
                          "a.href = URL.createObjectURL(new Blob(['echo owned'], "
                          "{type: 'application/octet-stream'}));"
                          "a.download = '../../.bashrc'; document.body.append(a); a.click();"
                          "</script>"));

  // ---- memory ----
  s.page("/alloc", page("<p>吃内存</p><script>const held = [];"
                        "const cap = " +
                        std::to_string(floodCapMiB) +
                        ";"
                        "const t = setInterval(() => {"
                        "  for (let i = 0; i < 4; ++i) held.push(new Uint8Array(16 << 20).fill(7));"
                        "  document.title = String(held.length * 16);"
                        "  if (held.length * 16 >= cap) clearInterval(t);"
                        "}, 50);</script>"));
  s.page("/flood", page("<p>洪水</p><script>const held = [];"
                        "for (let i = 0; i < 8; ++i) {"
                        "  const ws = new WebSocket('ws://' + location.host + '/ws');"
                        "  ws.binaryType = 'arraybuffer';"
                        "  ws.onmessage = e => held.push(e.data);"
                        "}</script>"));
  s.websocket("/ws", [this](SoupWebsocketConnection* c) {
    sockets_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(c)));
    if (floodSource_ == 0) floodSource_ = g_timeout_add(5, &HostileServer::flood, this);
  });

  // ---- traps ----
  s.page("/dialogs", page("<script>const r = [];"
                          "r.push(String(alert('一')));"
                          "r.push(String(confirm('二')));"
                          "r.push(String(prompt('三', '默认')));"
                          "document.title = r.join(',');</script>"));
  s.page("/dialog-loop", page("<p>对话框</p><script>let n = 0;"
                              "(function again() { alert('再来'); confirm('再来'); prompt('再来');"
                              "  document.title = String(++n); setTimeout(again, 0); })();"
                              "</script>"));
  s.page("/leave",
         page("<p>别走</p><script>addEventListener('beforeunload', e => {"
              "  e.preventDefault(); e.returnValue = '确定离开吗？'; return '确定离开吗？';"
              "});</script>"));
  s.page("/print", page("<p>打印</p><script>let n = 0;"
                        "setInterval(() => { print(); document.title = String(++n); }, 50);"
                        "</script>"));
  s.page("/fullscreen",
         page("<p style='height:2000px'>全屏</p><script>"
              "const ask = () => { try { document.documentElement.requestFullscreen().then("
              "  () => document.title = 'granted', e => document.title = 'refused:' + e.name);"
              "} catch (e) { document.title = 'refused:' + e.name; } };"
              "addEventListener('click', ask); ask();</script>"));
  s.page("/pointer-lock",
         page("<p style='height:2000px'>指针</p><script>"
              "document.addEventListener('pointerlockchange', () => document.title ="
              "  document.pointerLockElement ? 'granted' : 'released');"
              "document.addEventListener('pointerlockerror', () => document.title = 'refused');"
              "addEventListener('click', () => document.body.requestPointerLock());</script>"));
  s.page("/permissions",
         page("<script>const r = {};"
              "const done = () => { if (Object.keys(r).length == 3)"
              "  document.title = ['geo', 'notify', 'query'].map(k => k + ':' + r[k]).join(','); };"
              "navigator.geolocation.getCurrentPosition(() => { r.geo = 'granted'; done(); },"
              "  e => { r.geo = 'refused' + e.code; done(); });"
              "Notification.requestPermission().then(p => { r.notify = p; done(); });"
              "navigator.permissions.query({name: 'geolocation'}).then("
              "  s => { r.query = s.state; done(); }, e => { r.query = e.name; done(); });"
              "</script>"));
  // Asks for a password; the answer without one is a page of its own.
  s.route("/sign-in", [](SoupServerMessage* msg) {
    respond(msg, 401, "text/html; charset=utf-8", page("<p>需要登录</p>"));
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "WWW-Authenticate",
                                 "Basic realm=\"hostile\"");
  });
  // A file field the script opens; the title says how the choice ended.
  s.page("/upload", page("<input type='file' id='f'><script>"
                         "const f = document.getElementById('f');"
                         "f.addEventListener('cancel', () => document.title = 'cancelled');"
                         "f.addEventListener('change', () => document.title = 'chosen');"
                         "</script>"));
  // Accepted and never answered.
  s.route("/silent", [](SoupServerMessage* msg) { soup_server_message_pause(msg); });
  // Takes the web process's only thread for good, once the page has shown.
  s.page("/busy", page("<p>忙</p><script>setTimeout(() => { for (;;) {} }, 100);</script>"));

  // ---- pop-ups ----
  s.page("/ad.html", page("<p>广告</p>"));
  s.page("/storm", page("<p>风暴</p><script>"
                        "const n = Number(new URLSearchParams(location.search).get('n'));"
                        "const storm = () => { for (let i = 0; i < n; ++i)"
                        "  window.open('/ad.html?' + i); document.title = 'stormed'; };"
                        "addEventListener('click', storm);"
                        "if (location.hash == '#now') storm();</script>"));
}

HostileServer::~HostileServer() {
  if (floodSource_ != 0) g_source_remove(floodSource_);
  for (SoupWebsocketConnection* c : sockets_) {
    if (soup_websocket_connection_get_state(c) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(c, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
    g_object_unref(c);
  }
  for (Stream* s : streams_) s->server = nullptr;
  g_bytes_unref(floodChunk_);
}

void HostileServer::nextChunk(SoupServerMessage* msg, gpointer data) {
  auto* stream = static_cast<Stream*>(data);
  if (stream->server == nullptr) return;
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (stream->sent >= kBigFile) {
    soup_message_body_complete(body);
    return;
  }
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, kBigFile - stream->sent));
  static const std::string zeros(kChunk, '\0');
  soup_message_body_append(body, SOUP_MEMORY_STATIC, zeros.data(), n);
  stream->sent += static_cast<std::int64_t>(n);
  stream->server->bigSent_ += static_cast<std::int64_t>(n);
}

gboolean HostileServer::flood(gpointer data) {
  auto* self = static_cast<HostileServer*>(data);
  bool open = false;
  for (SoupWebsocketConnection* c : self->sockets_) {
    if (soup_websocket_connection_get_state(c) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    open = true;
    if (self->floodSent_ >= self->floodCap_) break;
    soup_websocket_connection_send_message(c, SOUP_WEBSOCKET_DATA_BINARY, self->floodChunk_);
    self->floodSent_ += static_cast<std::int64_t>(kChunk);
  }
  if (open && self->floodSent_ < self->floodCap_) return G_SOURCE_CONTINUE;
  self->floodSource_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace testsupport

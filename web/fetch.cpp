// SPDX-License-Identifier: GPL-3.0-or-later

// GetHtml: one GET per call over a shared session, waiting in the default main context so
// that timers and user commands keep running while the page arrives.
//
// The state of one request lives on the heap with a reference count: every pending libsoup
// callback and every timer holds a reference, and so does the waiting caller. The wait can
// therefore end at its own deadline while a report is still outstanding; a late report then
// finds its state intact and only lets go of it.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "web/body.h"
#include "web/decode.h"
#include "web/modpub.h"
#include "web/test_hooks.h"
#include "web/text.h"

namespace ModPub {
namespace {

FetchLimits gLimits;
std::string gUserAgent;
std::chrono::milliseconds gReportDelay{0};
std::size_t gInFlight = 0;

constexpr gsize kChunkBytes = 64 * 1024;

SoupSession* session() {
  static SoupSession* const shared = [] {
    SoupSession* s = soup_session_new();
    // The fetch undoes gzip and deflate itself: the library's decoder takes a compressed
    // stream that stops early for a whole one.
    soup_session_remove_feature_by_type(s, SOUP_TYPE_CONTENT_DECODER);
    return s;
  }();
  return shared;
}

// The stream below the library's body stream: the connection's bytes as they come, chunk
// framing and all. Null when the library's streams are not laid out as expected; the fetch
// then reads the body the library's way.
GInputStream* wireStreamBelow(GInputStream* stream) {
  const GType bodyType = g_type_from_name("SoupBodyInputStream");
  if (bodyType == 0) return nullptr;
  while (G_IS_FILTER_INPUT_STREAM(stream)) {
    GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
    if (G_TYPE_CHECK_INSTANCE_TYPE(stream, bodyType)) return base;
    stream = base;
  }
  return nullptr;
}

// Everything one request owns.
struct Fetch {
  Fetch() { ++gInFlight; }
  ~Fetch() {
    if (message != nullptr) {
      g_signal_handlers_disconnect_by_data(message, this);
      g_object_unref(message);
    }
    if (stream != nullptr) g_object_unref(stream);
    if (wire != nullptr) g_object_unref(wire);
    if (cancellable != nullptr) g_object_unref(cancellable);
    --gInFlight;
  }
  Fetch(const Fetch&) = delete;
  Fetch& operator=(const Fetch&) = delete;

  Fetch* ref() {
    ++refs;
    return this;
  }
  void unref() {
    if (--refs == 0) delete this;
  }

  int refs = 1;
  std::string host;
  std::size_t cap = 0;
  std::chrono::milliseconds total{0};
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  GInputStream* wire = nullptr;  // set when the fetch reads the chunk framing itself
  std::unique_ptr<ChunkReader> chunks;
  std::unique_ptr<ContentDecoder> decoder;
  std::uint64_t received = 0;  // body bytes as sent, before the content coding is undone
  std::string body;
  std::string charset;
  std::string failure;  // empty while all goes well
  FetchFailure kind = FetchFailure::Unreachable;
  int status = 0;
  // The body length the response announced, when it can be checked against what arrives.
  std::optional<std::uint64_t> announced;
  guint softTimer = 0;
  guint hardTimer = 0;
  bool connected = false;
  bool written = false;   // the request's headers are on the wire
  bool answered = false;  // the status line and headers have arrived
  bool timedOut = false;
  bool callerCancelled = false;
  bool deadlinePassed = false;  // nobody waits any more: the deadline passed or the caller gave up
  bool done = false;
};

void unrefFetch(gpointer data) { static_cast<Fetch*>(data)->unref(); }

void complete(Fetch* f) { f->done = true; }

void fail(Fetch* f, FetchFailure kind, std::string why) {
  if (!f->failure.empty()) return;
  f->kind = kind;
  f->failure = std::move(why);
}

// Whether the answer was awaited on an open connection, which makes a time-out "no answer"
// rather than "no connection".
FetchFailure timeoutKind(const Fetch* f) {
  return f->connected ? FetchFailure::NoAnswer : FetchFailure::Unreachable;
}

std::string cutShortText(const Fetch* f, const std::string& why = {}) {
  std::string text = "the page from " + f->host + " was cut short: ";
  if (!why.empty()) return text + why;
  return text + std::to_string(f->received) + " of " + std::to_string(*f->announced) +
         " bytes arrived";
}

void noteError(Fetch* f, const GError* error) {
  if (f->timedOut) {
    fail(f, timeoutKind(f),
         "no complete answer within " + std::to_string(f->total.count()) + " ms");
  } else if (f->callerCancelled) {
    fail(f, FetchFailure::Cancelled, "cancelled");
  } else if (error != nullptr &&
             (g_error_matches(error, SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI) ||
              g_error_matches(error, SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS))) {
    fail(f, FetchFailure::RedirectRefused, error->message);
  } else if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    fail(f, timeoutKind(f), error->message);
  } else if (error != nullptr &&
             (g_error_matches(error, SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING) ||
              g_error_matches(error, SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING))) {
    // Something answered, but not with an HTTP response the tool can read.
    fail(f, FetchFailure::Malformed, error->message);
  } else if (f->answered) {
    // The answer had begun: whatever ended it, the page is not whole.
    fail(f, FetchFailure::CutShort,
         f->announced ? cutShortText(f) : cutShortText(f, error != nullptr ? error->message : ""));
  } else if (f->connected && (error == nullptr || error->domain != G_TLS_ERROR)) {
    fail(f, FetchFailure::ConnectionBroken,
         "the connection broke before an answer came" +
             (error != nullptr ? std::string(" (") + error->message + ")" : std::string()));
  } else {
    fail(f, FetchFailure::Unreachable, error != nullptr ? error->message : "unknown error");
  }
}

// Every libsoup report goes through here.
using Handler = void (*)(Fetch*, GObject*, GAsyncResult*);

template <Handler handler>
void report(GObject* source, GAsyncResult* result, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  handler(f, source, result);
  f->unref();
}

void onClosed(Fetch* f, GObject* source, GAsyncResult* result) {
  // A close after cancellation reports an error; the stream is closed all the same.
  g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
  complete(f);
}

void closeStream(Fetch* f) {
  // Cancelling first makes the close drop the connection instead of reading the rest; the
  // library cannot read on where the fetch read the chunk framing itself.
  if (!f->failure.empty() || f->wire != nullptr) g_cancellable_cancel(f->cancellable);
  g_input_stream_close_async(f->stream, G_PRIORITY_DEFAULT, f->cancellable, report<onClosed>,
                             f->ref());
}

void tooLarge(Fetch* f) {
  fail(f, FetchFailure::TooLarge,
       "the page from " + f->host + " is larger than " + std::to_string(f->cap) + " bytes");
  f->body.clear();
  closeStream(f);
}

void onRead(Fetch* f, GObject* source, GAsyncResult* result);

void readNext(Fetch* f) {
  g_input_stream_read_bytes_async(f->wire != nullptr ? f->wire : f->stream, kChunkBytes,
                                  G_PRIORITY_DEFAULT, f->cancellable, report<onRead>, f->ref());
}

// The body has stopped: it is whole only if each of its framings says it has ended.
void bodyEnded(Fetch* f) {
  if (f->chunks != nullptr && f->chunks->state() != ChunkReader::State::Done) {
    fail(f, FetchFailure::CutShort,
         cutShortText(f, "the chunked body ended before its last chunk"));
  } else if (f->announced && f->received < *f->announced) {
    fail(f, FetchFailure::CutShort, cutShortText(f));
  } else if (f->decoder != nullptr && !f->decoder->finished()) {
    fail(f, FetchFailure::CutShort, cutShortText(f, "the compressed body stopped before its end"));
  }
  closeStream(f);
}

// One piece of the body as it came; false when the fetch has stopped reading.
bool takePiece(Fetch* f, std::string_view piece) {
  f->received += piece.size();
  std::string payload;
  std::string_view data = piece;
  if (f->chunks != nullptr) {
    if (f->chunks->feed(piece, payload) == ChunkReader::State::Broken) {
      fail(f, FetchFailure::CutShort, cutShortText(f, f->chunks->why()));
      closeStream(f);
      return false;
    }
    data = payload;
  }
  if (f->decoder != nullptr) {
    switch (f->decoder->feed(data, f->body, f->cap)) {
      case ContentDecoder::Result::TooLarge:
        tooLarge(f);
        return false;
      case ContentDecoder::Result::Damaged:
        fail(f, FetchFailure::Malformed,
             "the compressed page from " + f->host + " does not decode: " + f->decoder->why());
        closeStream(f);
        return false;
      default:
        break;
    }
  } else if (data.size() > f->cap - f->body.size()) {
    tooLarge(f);
    return false;
  } else {
    f->body.append(data);
  }
  if (f->chunks != nullptr && f->chunks->state() == ChunkReader::State::Done) {
    bodyEnded(f);
    return false;
  }
  return true;
}

void onRead(Fetch* f, GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (bytes == nullptr) {
    noteError(f, error);
    g_error_free(error);
    closeStream(f);
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    g_bytes_unref(bytes);
    // A connection closed early ends the stream without an error.
    bodyEnded(f);
    return;
  }
  if (f->deadlinePassed) {
    // Nobody waits for the page any more.
    g_bytes_unref(bytes);
    closeStream(f);
    return;
  }
  bool more = false;
  try {
    more = takePiece(f, std::string_view(chunk, size));
  } catch (const std::bad_alloc&) {
    fail(f, FetchFailure::TooLarge, "out of memory");
    closeStream(f);
  }
  g_bytes_unref(bytes);
  if (more) readNext(f);
}

// The response has arrived (stream) or the request failed (error).
void onResponse(Fetch* f, GInputStream* stream, GError* error) {
  f->stream = stream;
  if (f->stream == nullptr) {
    noteError(f, error);
    g_error_free(error);
    complete(f);
    return;
  }
  f->connected = true;
  f->answered = true;
  f->status = static_cast<int>(soup_message_get_status(f->message));
  SoupMessageHeaders* headers = soup_message_get_response_headers(f->message);
  if (f->deadlinePassed) {
    closeStream(f);
    return;
  }
  GHashTable* params = nullptr;
  if (soup_message_headers_get_content_type(headers, &params) != nullptr && params != nullptr) {
    if (const auto* cs = static_cast<const char*>(g_hash_table_lookup(params, "charset"))) {
      f->charset = cs;
    }
  }
  if (params != nullptr) g_hash_table_destroy(params);
  // A status that has no body sends none whatever the headers say.
  const bool bodyless = SOUP_STATUS_IS_INFORMATIONAL(f->status) ||
                        f->status == SOUP_STATUS_NO_CONTENT ||
                        f->status == SOUP_STATUS_NOT_MODIFIED;
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH) {
    // The library reads "-5" as a huge length; only digits are a length.
    const char* given = soup_message_headers_get_one(headers, "Content-Length");
    std::string_view digits = given != nullptr ? given : "";
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
      digits.remove_suffix(1);
    }
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
      digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      fail(f, FetchFailure::Malformed,
           "the answer from " + f->host + " has a Content-Length that is no length (\"" +
               std::string(given != nullptr ? given : "") + "\")");
      closeStream(f);
      return;
    }
    const auto length =
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (length > f->cap) {
      tooLarge(f);
      return;
    }
    if (!bodyless) f->announced = length;
  }
  if (!bodyless) {
    if (const char* coding = soup_message_headers_get_one(headers, "Content-Encoding")) {
      std::string_view c = coding;
      while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
      while (!c.empty() && c.back() == ' ') c.remove_suffix(1);
      f->decoder = ContentDecoder::forCoding(c);
    }
    if (encoding == SOUP_ENCODING_CHUNKED) {
      if (GInputStream* wire = wireStreamBelow(f->stream)) {
        f->wire = G_INPUT_STREAM(g_object_ref(wire));
        f->chunks = std::make_unique<ChunkReader>();
      }
    }
  }
  readNext(f);
}

// Tests can hold the arrival back, as from a session that is slow to report it or never does.
struct HeldResponse {
  Fetch* fetch;
  GInputStream* stream;
  GError* error;
};

void onSent(Fetch* f, GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (gReportDelay.count() == 0) return onResponse(f, stream, error);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(gReportDelay.count()),
      [](gpointer p) -> gboolean {
        auto* held = static_cast<HeldResponse*>(p);
        onResponse(held->fetch, std::exchange(held->stream, nullptr),
                   std::exchange(held->error, nullptr));
        return G_SOURCE_REMOVE;
      },
      new HeldResponse{f->ref(), stream, error},
      [](gpointer p) {
        auto* held = static_cast<HeldResponse*>(p);
        if (held->stream != nullptr) g_object_unref(held->stream);
        if (held->error != nullptr) g_error_free(held->error);
        held->fetch->unref();
        delete held;
      });
}

void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data) {
  if (event == G_SOCKET_CLIENT_CONNECTED) static_cast<Fetch*>(data)->connected = true;
}

void onWroteHeaders(SoupMessage*, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  f->connected = true;
  f->written = true;
}

gboolean onTimeout(gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  f->softTimer = 0;
  f->timedOut = true;
  g_cancellable_cancel(f->cancellable);
  return G_SOURCE_REMOVE;
}

// The time-out cancelled the request, but the session has not reported back: stop waiting.
gboolean onDeadline(gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  f->hardTimer = 0;
  f->deadlinePassed = true;
  return G_SOURCE_REMOVE;
}

void onCallerCancelled(GCancellable*, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  f->callerCancelled = true;
  // The window that asked has gone: stop waiting at once, and let the session wind the
  // request down behind us.
  f->deadlinePassed = true;
  g_cancellable_cancel(f->cancellable);
}

guint addTimer(std::chrono::milliseconds after, GSourceFunc fn, Fetch* f) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT,
                            static_cast<guint>(std::max<std::int64_t>(1, after.count())), fn,
                            f->ref(), unrefFetch);
}

bool isHex(char c) { return g_ascii_isxdigit(c) != 0; }

// Characters a URL cannot carry raw go out as UTF-8 percent triplets: space, control
// characters, "<>\^`{|} and every byte outside ASCII, and a "%" that starts no triplet.
// A triplet the caller encoded already stays as it is, and so do the delimiters a query
// is made of ("&", "=", "+", "#", "?" ...).
std::string escapeForUri(std::string_view utf8) {
  static constexpr char kKept[] = "!#$&'()*+,/:;=?@[]";
  std::string out;
  out.reserve(utf8.size());
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    gchar* escaped = g_uri_escape_string(run.c_str(), kKept, FALSE);
    out += escaped;
    g_free(escaped);
    run.clear();
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
      flush();
      out.append(utf8.substr(i, 3));
      i += 2;
    } else if (utf8[i] == '\0') {
      flush();
      out += "%00";
    } else {
      run.push_back(utf8[i]);
    }
  }
  flush();
  return out;
}

// Best guess at the host of a URL that does not parse, for the error message.
std::string hostOf(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    rest = rest.substr(at + 1);
  }
  return std::string(rest);
}

// The waiting caller's hold on one request; letting go stops everything that would wake it.
class Waiter {
 public:
  explicit Waiter(Fetch* f) : f_(f) {}
  ~Waiter() {
    // Nobody will read this answer: the session may drop the request.
    if (!f_->done) g_cancellable_cancel(f_->cancellable);
    if (f_->softTimer != 0) g_source_remove(f_->softTimer);
    if (f_->hardTimer != 0) g_source_remove(f_->hardTimer);
    f_->softTimer = f_->hardTimer = 0;
    if (cancel_ != nullptr) {
      g_cancellable_disconnect(cancel_, cancelHandler_);
      g_object_unref(cancel_);
    }
    f_->unref();
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  Fetch* fetch() const { return f_; }

  void follow(GCancellable* cancel) {
    cancel_ = G_CANCELLABLE(g_object_ref(cancel));
    cancelHandler_ =
        g_cancellable_connect(cancel, G_CALLBACK(onCallerCancelled), f_->ref(), unrefFetch);
  }

 private:
  Fetch* f_;
  GCancellable* cancel_ = nullptr;
  gulong cancelHandler_ = 0;
};

}  // namespace

const FetchLimits& fetchLimits() { return gLimits; }

void setUserAgent(std::string value) { gUserAgent = std::move(value); }

const std::string& userAgent() { return gUserAgent; }

void setFetchLimits(FetchLimits limits) { gLimits = limits; }

void setFetchReportDelay(std::chrono::milliseconds delay) { gReportDelay = delay; }

std::size_t fetchesInFlight() { return gInFlight; }

std::u16string GetHtml(std::u16string_view url) { return FetchPage(url).text; }

struct PendingPage::Request {
  explicit Request(Fetch* f) : waiter(f) {}
  Waiter waiter;
  FetchLimits limits;
};

PendingPage::PendingPage(std::u16string_view url, GCancellable* cancel) {
  const std::string target = escapeForUri(ToUtf8(url));
  GError* error = nullptr;
  GUri* uri = g_uri_parse(target.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (uri == nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    throw FetchError(hostOf(target), "cannot fetch \"" + target + "\": " + why,
                     FetchFailure::NotFetchable);
  }
  const char* uriHost = g_uri_get_host(uri);
  const std::string host = uriHost != nullptr ? uriHost : "";
  if (!IsWebAddress(url) || host.empty()) {
    g_uri_unref(uri);
    throw FetchError(host,
                     "refusing to fetch \"" + target + "\": only http and https URLs are fetched",
                     FetchFailure::NotFetchable);
  }
  if (cancel != nullptr && g_cancellable_is_cancelled(cancel)) {
    g_uri_unref(uri);
    throw FetchError(host, "fetch from " + host + " cancelled", FetchFailure::Cancelled);
  }

  auto* f = new Fetch;
  request_ = std::make_unique<Request>(f);
  Waiter& waiter = request_->waiter;
  const FetchLimits limits = request_->limits = fetchLimits();
  f->host = host;
  f->cap = limits.maxBodyBytes;
  f->total = limits.totalTimeout;
  f->cancellable = g_cancellable_new();
  f->message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  soup_message_headers_replace(soup_message_get_request_headers(f->message), "Accept-Encoding",
                               "gzip, deflate");
  if (!gUserAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(f->message), "User-Agent",
                                 gUserAgent.c_str());
  }
  g_signal_connect(f->message, "network-event", G_CALLBACK(onNetworkEvent), f);
  g_signal_connect(f->message, "wrote-headers", G_CALLBACK(onWroteHeaders), f);

  // The session's socket time-out covers connecting and each wait for data; the first
  // timer bounds the whole request, the second the wait for the session to report back.
  const auto ioSeconds = std::max<std::int64_t>(1, (limits.connectTimeout.count() + 999) / 1000);
  g_object_set(session(), "timeout", static_cast<guint>(ioSeconds), nullptr);
  f->softTimer = addTimer(limits.totalTimeout, onTimeout, f);
  f->hardTimer = addTimer(limits.totalTimeout + limits.deadlineGrace, onDeadline, f);
  // The caller's cancellable stops this fetch the way the time-out does.
  if (cancel != nullptr) waiter.follow(cancel);
  soup_session_send_async(session(), f->message, G_PRIORITY_DEFAULT, f->cancellable, report<onSent>,
                          f->ref());
}

PendingPage::PendingPage(PendingPage&&) noexcept = default;
PendingPage& PendingPage::operator=(PendingPage&&) noexcept = default;
PendingPage::~PendingPage() = default;

void PendingPage::sendNow() {
  if (!request_) return;
  const Fetch* f = request_->waiter.fetch();
  // A few steps at most: the session writes a request on an open connection in one or two.
  for (int step = 0; step < 16 && !f->written && !f->done && !f->deadlinePassed; ++step) {
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
}

Page PendingPage::wait() {
  if (!request_) throw std::logic_error("PendingPage::wait: no request, or awaited already");
  const std::unique_ptr<Request> request = std::move(request_);
  Fetch* f = request->waiter.fetch();
  const FetchLimits& limits = request->limits;

  // Block in the main loop, not in a poll: each iteration sleeps until some source is
  // ready. A fetch started by a handler dispatched here runs to its end before we resume.
  while (!f->done && !f->deadlinePassed) g_main_context_iteration(nullptr, TRUE);

  if (!f->done) {
    fail(f, f->callerCancelled ? FetchFailure::Cancelled : timeoutKind(f),
         f->callerCancelled
             ? std::string("cancelled")
             : "no report within " +
                   std::to_string((limits.totalTimeout + limits.deadlineGrace).count()) + " ms");
  }
  if (!f->failure.empty()) {
    const std::string what = f->kind == FetchFailure::CutShort || f->kind == FetchFailure::TooLarge
                                 ? f->failure
                                 : "fetch from " + f->host + " failed: " + f->failure;
    throw FetchError(f->host, what, f->kind);
  }
  return Page{DecodeBody(f->body, f->charset), f->status};
}

Page FetchPage(std::u16string_view url, GCancellable* cancel) {
  return PendingPage(url, cancel).wait();
}

}  // namespace ModPub

// GetHtml: one GET per call over a shared session, waiting in the default main context so
// that timers and user commands keep running while the page arrives.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <new>

#include "web/decode.h"
#include "web/modpub.h"
#include "web/text.h"

namespace ModPub {
namespace {

FetchLimits gLimits;
std::string gUserAgent;

constexpr gsize kChunkBytes = 64 * 1024;

SoupSession* session() {
  static SoupSession* const shared = soup_session_new();
  return shared;
}

// Everything one request owns. It lives on GetHtml's frame, which stays until every
// callback that points at it has run (done).
struct Fetch {
  std::string host;
  std::size_t cap = 0;
  std::chrono::milliseconds total{0};
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  std::string body;
  std::string charset;
  std::string failure;  // empty while all goes well
  FetchFailure kind = FetchFailure::Unreachable;
  int status = 0;
  guint timer = 0;
  bool timedOut = false;
  bool callerCancelled = false;
  bool done = false;

  ~Fetch() {
    if (stream != nullptr) g_object_unref(stream);
    if (message != nullptr) g_object_unref(message);
    if (cancellable != nullptr) g_object_unref(cancellable);
  }
};

void complete(Fetch* f) {
  if (f->timer != 0) {
    g_source_remove(f->timer);
    f->timer = 0;
  }
  f->done = true;
}

void noteFailure(Fetch* f, const GError* error) {
  if (!f->failure.empty()) return;
  if (f->timedOut) {
    f->failure = "no complete answer within " + std::to_string(f->total.count()) + " ms";
    f->kind = FetchFailure::NoAnswer;
  } else if (f->callerCancelled) {
    f->failure = "cancelled";
    f->kind = FetchFailure::Cancelled;
  } else if (error != nullptr) {
    f->failure = error->message;
  } else {
    f->failure = "unknown error";
  }
}

void onClosed(GObject* source, GAsyncResult* result, gpointer data) {
  // A close after cancellation reports an error; the stream is closed all the same.
  g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
  complete(static_cast<Fetch*>(data));
}

void closeStream(Fetch* f) {
  // Cancelling first makes the close drop the connection instead of reading the rest.
  if (!f->failure.empty()) g_cancellable_cancel(f->cancellable);
  g_input_stream_close_async(f->stream, G_PRIORITY_DEFAULT, f->cancellable, onClosed, f);
}

void tooLarge(Fetch* f) {
  f->failure = "the page is larger than " + std::to_string(f->cap) + " bytes";
  f->kind = FetchFailure::TooLarge;
  f->body.clear();
  closeStream(f);
}

void onRead(GObject* source, GAsyncResult* result, gpointer data);

void readNext(Fetch* f) {
  g_input_stream_read_bytes_async(f->stream, kChunkBytes, G_PRIORITY_DEFAULT, f->cancellable,
                                  onRead, f);
}

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (bytes == nullptr) {
    noteFailure(f, error);
    g_error_free(error);
    closeStream(f);
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (size == 0) {
    g_bytes_unref(bytes);
    closeStream(f);
    return;
  }
  if (size > f->cap - f->body.size()) {
    g_bytes_unref(bytes);
    tooLarge(f);
    return;
  }
  try {
    f->body.append(chunk, size);
  } catch (const std::bad_alloc&) {
    g_bytes_unref(bytes);
    f->failure = "out of memory";
    closeStream(f);
    return;
  }
  g_bytes_unref(bytes);
  readNext(f);
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  GError* error = nullptr;
  f->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (f->stream == nullptr) {
    noteFailure(f, error);
    g_error_free(error);
    complete(f);
    return;
  }
  f->status = static_cast<int>(soup_message_get_status(f->message));
  SoupMessageHeaders* headers = soup_message_get_response_headers(f->message);
  GHashTable* params = nullptr;
  if (soup_message_headers_get_content_type(headers, &params) != nullptr && params != nullptr) {
    if (const auto* cs = static_cast<const char*>(g_hash_table_lookup(params, "charset"))) {
      f->charset = cs;
    }
  }
  if (params != nullptr) g_hash_table_destroy(params);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > f->cap) {
    tooLarge(f);
    return;
  }
  readNext(f);
}

gboolean onTimeout(gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  f->timer = 0;
  f->timedOut = true;
  g_cancellable_cancel(f->cancellable);
  return G_SOURCE_REMOVE;
}

// Characters a URL cannot carry raw go out as UTF-8 percent triplets; "%" stays, since
// the caller may already have encoded a query value.
std::string escapeForUri(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string::npos) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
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

}  // namespace

const FetchLimits& fetchLimits() { return gLimits; }

void setUserAgent(std::string value) { gUserAgent = std::move(value); }

const std::string& userAgent() { return gUserAgent; }

void setFetchLimits(FetchLimits limits) { gLimits = limits; }

std::u16string GetHtml(std::u16string_view url) { return FetchPage(url).text; }

Page FetchPage(std::u16string_view url, GCancellable* cancel) {
  const std::string target = escapeForUri(ToUtf8(url));
  GError* error = nullptr;
  GUri* uri = g_uri_parse(target.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (uri == nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    throw FetchError(hostOf(target), "cannot fetch \"" + target + "\": " + why,
                     FetchFailure::NotFetchable);
  }
  const char* host = g_uri_get_host(uri);
  const bool web = IsWebAddress(url) && host != nullptr && *host != '\0';
  Fetch f;
  f.host = host != nullptr ? host : "";
  if (!web) {
    g_uri_unref(uri);
    throw FetchError(f.host,
                     "refusing to fetch \"" + target + "\": only http and https URLs are fetched",
                     FetchFailure::NotFetchable);
  }
  const FetchLimits& limits = fetchLimits();
  f.cap = limits.maxBodyBytes;
  f.total = limits.totalTimeout;
  f.cancellable = g_cancellable_new();
  f.message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  if (!gUserAgent.empty()) {
    soup_message_headers_replace(soup_message_get_request_headers(f.message), "User-Agent",
                                 gUserAgent.c_str());
  }

  // The session's socket time-out covers connecting and each wait for data; the timer
  // below bounds the whole request.
  const auto ioSeconds = std::max<std::int64_t>(1, (limits.connectTimeout.count() + 999) / 1000);
  g_object_set(session(), "timeout", static_cast<guint>(ioSeconds), nullptr);
  f.timer =
      g_timeout_add(static_cast<guint>(std::max<std::int64_t>(1, f.total.count())), onTimeout, &f);
  // The caller's cancellable stops this fetch the way the time-out does.
  gulong cancelHandler = 0;
  if (cancel != nullptr) {
    if (g_cancellable_is_cancelled(cancel)) {
      throw FetchError(f.host, "fetch from " + f.host + " cancelled", FetchFailure::Cancelled);
    }
    cancelHandler = g_cancellable_connect(cancel, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                            auto* fetch = static_cast<Fetch*>(data);
                                            fetch->callerCancelled = true;
                                            g_cancellable_cancel(fetch->cancellable);
                                          }),
                                          &f, nullptr);
  }
  soup_session_send_async(session(), f.message, G_PRIORITY_DEFAULT, f.cancellable, onSent, &f);

  // Block in the main loop, not in a poll: each iteration sleeps until some source is
  // ready. A fetch started by a handler dispatched here runs to its end before we resume.
  while (!f.done) g_main_context_iteration(nullptr, TRUE);
  if (cancel != nullptr) g_cancellable_disconnect(cancel, cancelHandler);

  if (!f.failure.empty()) {
    throw FetchError(f.host, "fetch from " + f.host + " failed: " + f.failure, f.kind);
  }
  return Page{DecodeBody(f.body, f.charset), f.status};
}

}  // namespace ModPub

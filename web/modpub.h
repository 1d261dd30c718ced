// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The three functions through which every engine reads the web: fetch a page as text,
// cut a stretch between two literal markers, percent-encode a query value.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;

namespace ModPub {

// A cut, slice or piece index that the page text cannot satisfy.
class CutError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// What went wrong with a fetch, so the window can say it in its own words.
enum class FetchFailure {
  Unreachable,       // no connection: refused, host not found, no secure connection
  NoAnswer,          // connected, but no complete answer within the time limits
  TooLarge,          // body over FetchLimits::maxBodyBytes
  RedirectRefused,   // redirected to an address the tool does not fetch (file:, data: ...),
                     // or redirected for ever
  CutShort,          // the body stopped before its end: fewer bytes than its Content-Length,
                     // a chunked body without its last chunk or with a broken chunk, a
                     // compressed body without its end, a connection that broke mid-body
  NotFetchable,      // the URL itself is not an http or https address
  Cancelled,         // the caller's cancellable fired (its window closed)
  ConnectionBroken,  // connected, then the connection dropped before the answer began
  Malformed,         // an answer that is not HTTP, a Content-Length that is no length, a
                     // compressed body that does not decode
};

// A page that could not be fetched at all. The message names the host and what failed.
class FetchError : public std::runtime_error {
 public:
  FetchError(std::string host, const std::string& what,
             FetchFailure kind = FetchFailure::Unreachable)
      : std::runtime_error(what), host_(std::move(host)), kind_(kind) {}
  const std::string& host() const { return host_; }
  FetchFailure kind() const { return kind_; }

 private:
  std::string host_;
  FetchFailure kind_;
};

// Fetches url with one HTTP GET and returns the body decoded to UTF-16, whatever the
// status code. While it waits it dispatches the default main context, so timers and
// user commands run meanwhile; a fetch started during the wait finishes first. The wait
// ends by itself at the latest totalTimeout + deadlineGrace after the start. Every failure
// is a FetchError whose kind says what went wrong.
std::u16string GetHtml(std::u16string_view url);

// One fetched page with what the server said about it.
struct Page {
  std::u16string text;  // the body, decoded
  int status = 0;       // the HTTP status code
};

// GetHtml with the status kept. When cancel (may be null) is cancelled during the wait,
// the wait ends at once, without waiting for the session to wind the request down, and
// throws FetchError with FetchFailure::Cancelled.
Page FetchPage(std::u16string_view url, GCancellable* cancel = nullptr);

// A fetch started now and awaited later, so the caller can paint or pump events while the
// request is already on its way. The constructor refuses what FetchPage refuses before it
// sends anything; wait() is FetchPage's wait, and may be called once. A page that is never
// awaited is dropped with its request.
class PendingPage {
 public:
  explicit PendingPage(std::u16string_view url, GCancellable* cancel = nullptr);
  PendingPage(PendingPage&&) noexcept;
  PendingPage& operator=(PendingPage&&) noexcept;
  ~PendingPage();
  // Handles what the main loop has ready until the request is on the wire, or nothing is
  // ready (a new connection still being made), so it leaves before a repaint queued after
  // it. Other handlers may run meanwhile, as in any wait.
  void sendNow();
  Page wait();

 private:
  struct Request;
  std::unique_ptr<Request> request_;
};

// From the first startMarker up to (not including) the first endMarker, both searched
// from the start of text, letter case ignored. Throws CutError when the start marker is
// missing or the first end marker lies before it.
std::u16string CutBetween(std::u16string_view text, std::u16string_view startMarker,
                          std::u16string_view endMarker);

// True for an http:// or https:// address (letter case ignored) that names a host: the only
// kind the tool fetches or lets the reading pane open. "http:///" names none.
bool IsWebAddress(std::u16string_view url);

// ASCII stays as it is; every other code unit becomes the %XX triplets of its UTF-8 form,
// each code unit on its own (surrogates included).
std::u16string UrlEncode(std::u16string_view text);

struct FetchLimits {
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds totalTimeout{60000};
  std::size_t maxBodyBytes = 16u * 1024u * 1024u;
  // After totalTimeout the request is cancelled; if the session has still not reported back
  // this much later, the wait ends by itself.
  std::chrono::milliseconds deadlineGrace{2000};
};
// The User-Agent header every fetch sends; empty (the default) sends no User-Agent header
// at all. Set once at start.
void setUserAgent(std::string userAgent);
const std::string& userAgent();

// Tests shorten the time-outs; the tool keeps the defaults.
const FetchLimits& fetchLimits();
void setFetchLimits(FetchLimits limits);

}  // namespace ModPub

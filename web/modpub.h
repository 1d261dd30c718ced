#pragma once

// The three functions through which every engine reads the web: fetch a page as text,
// cut a stretch between two literal markers, percent-encode a query value.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ModPub {

// A cut, slice or piece index that the page text cannot satisfy.
class CutError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A page that could not be fetched at all: refused, host not found, time-out, too large,
// or a URL the tool will not fetch. The message names the host and what failed.
class FetchError : public std::runtime_error {
 public:
  FetchError(std::string host, const std::string& what)
      : std::runtime_error(what), host_(std::move(host)) {}
  const std::string& host() const { return host_; }

 private:
  std::string host_;
};

// Fetches url with one HTTP GET and returns the body decoded to UTF-16, whatever the
// status code. While it waits it dispatches the default main context, so timers and
// user commands run meanwhile; a fetch started during the wait finishes first.
std::u16string GetHtml(std::u16string_view url);

// From the first startMarker up to (not including) the first endMarker, both searched
// from the start of text, letter case ignored. Throws CutError when the start marker is
// missing or the first end marker lies before it.
std::u16string CutBetween(std::u16string_view text, std::u16string_view startMarker,
                          std::u16string_view endMarker);

// True for an http:// or https:// address (letter case ignored): the only kind the tool
// fetches or lets the reading pane open.
bool IsWebAddress(std::u16string_view url);

// ASCII stays as it is; every other code unit becomes the %XX triplets of its UTF-8 form,
// each code unit on its own (surrogates included).
std::u16string UrlEncode(std::u16string_view text);

struct FetchLimits {
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds totalTimeout{60000};
  std::size_t maxBodyBytes = 16u * 1024u * 1024u;
};
// Tests shorten the time-outs; the tool keeps the defaults.
const FetchLimits& fetchLimits();
void setFetchLimits(FetchLimits limits);

}  // namespace ModPub

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Reading a response body as it comes off the wire: the chunked framing and the content
// codings, each of which knows whether the body it was given has ended where it should. The
// HTTP library takes both as whole when the connection simply stops, so the fetch does them
// itself and can tell a page cut short from a whole one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GConverter GConverter;

namespace ModPub {

// The chunked transfer coding, fed in pieces as they arrive.
class ChunkReader {
 public:
  enum class State { Reading, Done, Broken };

  // Appends the payload found in bytes to out. Once Done, further bytes are ignored; once
  // Broken, why() says what was wrong.
  State feed(std::string_view bytes, std::string& out);
  State state() const { return state_; }
  const std::string& why() const { return why_; }

 private:
  enum class Step { Size, Data, DataEnd, Trailer };
  void brokenBecause(std::string why);
  bool sizeLine(std::string_view line);

  State state_ = State::Reading;
  Step step_ = Step::Size;
  std::string line_;
  std::uint64_t left_ = 0;
  std::size_t trailerBytes_ = 0;
  std::string why_;
};

// A Content-Encoding the fetch undoes (gzip, x-gzip, deflate); anything else passes as it is.
class ContentDecoder {
 public:
  // Null for identity and for codings the tool does not ask for.
  static std::unique_ptr<ContentDecoder> forCoding(std::string_view coding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  enum class Result { More, Finished, Damaged, TooLarge };
  // Appends what bytes decode to to out, never letting out grow past cap.
  Result feed(std::string_view bytes, std::string& out, std::size_t cap);
  bool finished() const { return finished_; }
  const std::string& why() const { return why_; }

 private:
  explicit ContentDecoder(bool deflate) : deflate_(deflate) {}
  bool deflate_;
  GConverter* converter_ = nullptr;
  bool finished_ = false;
  std::string why_;
};

}  // namespace ModPub

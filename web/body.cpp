// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/body.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

namespace ModPub {
namespace {

// A chunk-size line or a trailer line longer than this is no framing a server writes.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxTrailers = 64 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkReader::brokenBecause(std::string why) {
  state_ = State::Broken;
  why_ = std::move(why);
}

// "1a2b", optionally followed by blanks and ";extensions".
bool ChunkReader::sizeLine(std::string_view line) {
  std::size_t i = 0;
  std::uint64_t size = 0;
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
    if (i >= 15) return false;  // no page comes in a chunk of 2^60 bytes
    size = size * 16 + static_cast<std::uint64_t>(hexValue(line[i]));
  }
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] != ';') return false;
  left_ = size;
  step_ = size == 0 ? Step::Trailer : Step::Data;
  return true;
}

ChunkReader::State ChunkReader::feed(std::string_view bytes, std::string& out) {
  while (state_ == State::Reading && !bytes.empty()) {
    if (step_ == Step::Data) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      out.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      left_ -= take;
      if (left_ == 0) step_ = Step::DataEnd;
      continue;
    }
    // The other steps read one line each.
    const std::size_t end = bytes.find('\n');
    line_.append(bytes.substr(0, end));
    if (line_.size() > kMaxLine) {
      brokenBecause("a chunk line longer than " + std::to_string(kMaxLine) + " bytes");
      break;
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    std::string line = std::exchange(line_, {});
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (step_) {
      case Step::Size:
        if (!sizeLine(line)) brokenBecause("a broken chunk size \"" + line.substr(0, 40) + "\"");
        break;
      case Step::DataEnd:
        if (!line.empty()) {
          brokenBecause("a chunk longer than its size");
        } else {
          step_ = Step::Size;
        }
        break;
      case Step::Trailer:
        trailerBytes_ += line.size() + 2;
        if (line.empty()) {
          state_ = State::Done;
        } else if (trailerBytes_ > kMaxTrailers) {
          brokenBecause("trailers longer than " + std::to_string(kMaxTrailers) + " bytes");
        }
        break;
      case Step::Data:
        break;
    }
  }
  return state_;
}

std::unique_ptr<ContentDecoder> ContentDecoder::forCoding(std::string_view coding) {
  auto is = [coding](const char* name) {
    return g_ascii_strncasecmp(coding.data(), name, coding.size()) == 0 &&
           coding.size() == std::string_view(name).size();
  };
  if (is("gzip") || is("x-gzip")) return std::unique_ptr<ContentDecoder>(new ContentDecoder(false));
  if (is("deflate")) return std::unique_ptr<ContentDecoder>(new ContentDecoder(true));
  return nullptr;
}

ContentDecoder::~ContentDecoder() {
  if (converter_ != nullptr) g_object_unref(converter_);
}

ContentDecoder::Result ContentDecoder::feed(std::string_view bytes, std::string& out,
                                            std::size_t cap) {
  if (finished_) return Result::Finished;  // whatever follows the end is not the page
  if (converter_ == nullptr) {
    if (bytes.empty()) return Result::More;
    // "deflate" is meant to be zlib-wrapped; some servers send it raw. A zlib header is a
    // method byte of 8 and a check that makes the first two bytes a multiple of 31.
    GZlibCompressorFormat format = G_ZLIB_COMPRESSOR_FORMAT_GZIP;
    if (deflate_) {
      const auto b0 = static_cast<unsigned char>(bytes[0]);
      const bool zlib = bytes.size() >= 2 && (b0 & 0x0F) == 8 &&
                        ((b0 << 8) | static_cast<unsigned char>(bytes[1])) % 31 == 0;
      format = zlib ? G_ZLIB_COMPRESSOR_FORMAT_ZLIB : G_ZLIB_COMPRESSOR_FORMAT_RAW;
    }
    converter_ = G_CONVERTER(g_zlib_decompressor_new(format));
  }
  constexpr gsize kOut = 64 * 1024;
  std::string buffer(kOut, '\0');
  while (true) {
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    const GConverterResult r =
        g_converter_convert(converter_, bytes.data(), bytes.size(), buffer.data(), kOut,
                            G_CONVERTER_NO_FLAGS, &read, &written, &error);
    if (r == G_CONVERTER_ERROR) {
      const bool wantsMore = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT);
      if (!wantsMore) why_ = error->message;
      g_error_free(error);
      return wantsMore ? Result::More : Result::Damaged;
    }
    if (written > cap - std::min(cap, out.size())) return Result::TooLarge;
    out.append(buffer.data(), written);
    bytes.remove_prefix(read);
    if (r == G_CONVERTER_FINISHED) {
      finished_ = true;
      return Result::Finished;
    }
    // Done with this piece once it is all taken and the output did not fill the buffer.
    if (bytes.empty() && written < kOut) return Result::More;
    if (read == 0 && written == 0) return Result::More;
  }
}

}  // namespace ModPub

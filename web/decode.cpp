// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/decode.h"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "web/text.h"

namespace ModPub {
namespace {

// Turns a page's bytes into UTF-16 text. DecodeBody settles on one Charset by asking in turn a
// byte-order mark, the header's label, the page's own meta tag and, last, whether the bytes are
// valid UTF-8; Kind::None means that a source gave nothing usable and the next is asked. decodeAs
// then picks the decoder for that kind. The functions share no state, and decoding reports no
// errors to the caller.
enum class Kind { None, Utf8, Utf16LE, Utf16BE, Iconv };

struct Charset {
  Kind kind = Kind::None;
  std::string iconvName;
};

// Drops blanks and quotes wherever they stand, not just at the ends, so "GB 2312" becomes gb2312.
// ASCII lowering keeps the result independent of the locale.
std::string lowerTrimmed(std::string_view label) {
  std::string out;
  for (const char c : label) {
    if (c == ' ' || c == '\t' || c == '"' || c == '\'') continue;
    out.push_back(g_ascii_tolower(c));
  }
  return out;
}

// A label the tool can decode, or Kind::None when it is unknown.
Charset charsetFromLabel(std::string_view rawLabel) {
  const std::string label = lowerTrimmed(rawLabel);
  if (label.empty()) return {};
  if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8") return {Kind::Utf8, {}};
  if (label == "utf-16" || label == "utf-16le") return {Kind::Utf16LE, {}};
  if (label == "utf-16be") return {Kind::Utf16BE, {}};
  // GB18030 is a superset of the older Chinese sets, so pages labelled with those decode too.
  for (const char* gb :
       {"gb2312", "gbk", "gb18030", "x-gbk", "cp936", "csgb2312", "chinese", "iso-ir-58",
        "gb_2312-80", "gb_2312", "csiso58gb231280", "ms936", "windows-936"}) {
    if (label == gb) return {Kind::Iconv, "GB18030"};
  }
  // Browsers read pages labelled Latin-1 or ASCII as windows-1252.
  for (const char* latin :
       {"iso-8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii", "windows-1252", "cp1252"}) {
    if (label == latin) return {Kind::Iconv, "WINDOWS-1252"};
  }
  // Opened only to learn whether iconv knows the label. If not, the empty Charset lets DecodeBody
  // go on to its next source.
  const GIConv probe = g_iconv_open("UTF-16LE", label.c_str());
  if (probe == reinterpret_cast<GIConv>(-1)) return {};
  g_iconv_close(probe);
  return {Kind::Iconv, label};
}

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t pairs = bytes.size() / 2;
  // The bytes 4E 2D give U+4E2D when big-endian and U+2D4E when little-endian. Surrogates are
  // copied as they come, and an odd last byte ends as U+FFFD.
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned a = p[2 * i], b = p[2 * i + 1];
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  if (bytes.size() % 2 != 0) out.push_back(u'\uFFFD');
  return out;
}

void appendUtf16LE(std::u16string& out, const char* bytes, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
  }
}

// Incremental conversion; each byte the converter rejects becomes one U+FFFD.
std::u16string decodeIconv(std::string_view bytes, const std::string& from) {
  const GIConv cd = g_iconv_open("UTF-16LE", from.c_str());
  if (cd == reinterpret_cast<GIConv>(-1)) return FromUtf8(bytes);
  std::u16string out;
  out.reserve(bytes.size());
  char buffer[16384];
  auto* in = const_cast<gchar*>(bytes.data());
  gsize inLeft = bytes.size();
  while (inLeft > 0) {
    gchar* o = buffer;
    gsize oLeft = sizeof buffer;
    const gsize r = g_iconv(cd, &in, &inLeft, &o, &oLeft);
    // Saved before appendUtf16LE, whose allocation may change errno.
    const int err = errno;
    appendUtf16LE(out, buffer, static_cast<std::size_t>(o - buffer));
    // E2BIG only means the buffer is full: its contents are already in out and the input pointer
    // has moved on, so the loop just continues with an empty buffer.
    if (r == static_cast<gsize>(-1) && err != E2BIG) {
      // EILSEQ, or EINVAL for a sequence cut off by the end of the body.
      out.push_back(u'\uFFFD');
      ++in;
      --inLeft;
      g_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  gchar* o = buffer;
  gsize oLeft = sizeof buffer;
  g_iconv(cd, nullptr, nullptr, &o, &oLeft);
  appendUtf16LE(out, buffer, static_cast<std::size_t>(o - buffer));
  g_iconv_close(cd);
  return out;
}

std::u16string decodeAs(std::string_view bytes, const Charset& cs) {
  switch (cs.kind) {
    case Kind::Utf16LE:
      return decodeUtf16(bytes, false);
    case Kind::Utf16BE:
      return decodeUtf16(bytes, true);
    case Kind::Iconv:
      return decodeIconv(bytes, cs.iconvName);
    case Kind::Utf8:
    case Kind::None:
      break;
  }
  return FromUtf8(bytes);
}

bool isLabelChar(char c) {
  return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':';
}

}  // namespace

// Accepts exactly the well-formed sequences, and empty input too. lo and hi bound the next
// continuation byte: after E0 it starts at A0 and after F0 at 90, which shuts out overlong forms;
// after ED it stops at 9F, which shuts out surrogates, and after F4 at 8F, the limit of U+10FFFF.
// E4 B8 AD passes; E0 80 80 fails because 80 is below A0.
bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII, eight bytes at a time.
    while (end - p >= 8) {
      // memcpy avoids an unaligned read. A set top bit in any of the eight bytes makes the masked
      // word non-zero and leaves these bytes to the byte-wise part.
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    ++p;
    for (int k = 0; k < need; ++k, ++p) {
      if (p == end || *p < lo || *p > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
  }
  return true;
}

// Looks at the first 1024 bytes, lowercased, and returns the first label found inside a meta tag,
// or an empty string. Both charset="gbk" and content="text/html; charset=gbk" yield gbk, since the
// search wants just the word, an equals sign and a label.
std::string MetaCharset(std::string_view body) {
  std::string head(body.substr(0, 1024));
  for (char& c : head) c = g_ascii_tolower(c);
  std::size_t meta = 0;
  while ((meta = head.find("<meta", meta)) != std::string::npos) {
    std::size_t tagEnd = head.find('>', meta);
    if (tagEnd == std::string::npos) tagEnd = head.size();
    const std::string_view tag = std::string_view(head).substr(meta, tagEnd - meta);
    std::size_t at = 0;
    while ((at = tag.find("charset", at)) != std::string_view::npos) {
      std::size_t i = at + 7;
      // Moved past the word first, so the continue below searches onward instead of finding the
      // same spot again.
      at = i;
      while (i < tag.size() && g_ascii_isspace(tag[i])) ++i;
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() && (g_ascii_isspace(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
      const std::size_t labelStart = i;
      while (i < tag.size() && isLabelChar(tag[i])) ++i;
      if (i > labelStart) return std::string(tag.substr(labelStart, i - labelStart));
    }
    meta = tagEnd;
  }
  return {};
}

std::u16string DecodeBody(std::string_view body, std::string_view headerCharset) {
  // A byte-order mark says more about the bytes than any label can, so it comes first; the
  // header then wins over the page's own <meta>.
  Charset cs;
  std::string_view bytes = body;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    cs.kind = Kind::Utf8;
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    cs.kind = Kind::Utf16LE;
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    cs.kind = Kind::Utf16BE;
    bytes.remove_prefix(2);
  }
  if (cs.kind == Kind::None) cs = charsetFromLabel(headerCharset);
  if (cs.kind == Kind::None) {
    cs = charsetFromLabel(MetaCharset(bytes));
    // A <meta> readable as ASCII cannot truly announce UTF-16.
    if (cs.kind == Kind::Utf16LE || cs.kind == Kind::Utf16BE) cs.kind = Kind::Utf8;
  }
  if (cs.kind == Kind::None) {
    // Plain ASCII and an empty body pass as UTF-8 here; bytes that fail are taken as GB18030. A
    // usable label is never checked against the bytes.
    cs = IsValidUtf8(bytes) ? Charset{Kind::Utf8, {}} : Charset{Kind::Iconv, "GB18030"};
  }
  return decodeAs(bytes, cs);
}

}  // namespace ModPub

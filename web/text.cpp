// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/text.h"

#include <algorithm>
#include <array>

#include "web/modpub.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ModPub {
namespace {

// Simple case folding of the Latin letters (Basic Latin, Latin-1, Latin Extended-A). Every
// folded letter has exactly one other form, so a search looks for at most two first units.
constexpr std::size_t kFoldLimit = 0x180;

// Two lookup tables that let a caseless search test single UTF-16 units. A letter folds to exactly
// one unit, so a folded needle keeps its length and match positions count in the original text.
struct FoldTable {
  std::array<char16_t, kFoldLimit> fold{};   // unit -> folded unit
  std::array<char16_t, kFoldLimit> other{};  // folded unit -> the other unit folding to it
};

constexpr FoldTable makeFoldTable() {
  FoldTable t;
  for (std::size_t c = 0; c < kFoldLimit; ++c) t.fold[c] = static_cast<char16_t>(c);
  auto pair = [&t](std::size_t upper, std::size_t lower) {
    t.fold[upper] = static_cast<char16_t>(lower);
  };
  for (std::size_t c = u'A'; c <= u'Z'; ++c) pair(c, c + 0x20);
  // The pairs lie 0x20 apart here, U+00C0 with U+00E0 for example. U+00DF is outside the range and
  // folds to itself.
  for (std::size_t c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) pair(c, c + 0x20);  // U+00D7 is the multiplication sign
  }
  // From here on a capital sits directly before its small letter, but the parity changes: even
  // capitals in this run, odd ones from 0x139 and 0x179. The gaps (0x130, 0x131, 0x138, 0x149,
  // 0x17F) have no partner within the table and keep their identity entry.
  for (std::size_t c = 0x100; c < 0x130; c += 2) pair(c, c + 1);
  for (std::size_t c = 0x132; c < 0x138; c += 2) pair(c, c + 1);
  for (std::size_t c = 0x139; c < 0x149; c += 2) pair(c, c + 1);
  for (std::size_t c = 0x14A; c < 0x178; c += 2) pair(c, c + 1);
  pair(0x178, 0xFF);
  for (std::size_t c = 0x179; c < 0x17F; c += 2) pair(c, c + 1);

  // The identity comes first, so a unit without a partner gives itself and a search for either
  // form still works. The next loop inverts fold; two capitals sharing one small letter would
  // overwrite each other here, and searches would then miss one of them.
  for (std::size_t c = 0; c < kFoldLimit; ++c) t.other[c] = static_cast<char16_t>(c);
  for (std::size_t c = 0; c < kFoldLimit; ++c) {
    if (t.fold[c] != c) t.other[t.fold[c]] = static_cast<char16_t>(c);
  }
  return t;
}

constexpr FoldTable kFold = makeFoldTable();

// Units from 0x180 up are compared as they stand, so Greek or Cyrillic letters stay case-sensitive
// even in Text mode.
inline char16_t fold(char16_t c) { return c < kFoldLimit ? kFold.fold[c] : c; }
inline char16_t otherForm(char16_t folded) {
  return folded < kFoldLimit ? kFold.other[folded] : folded;
}

// First p in [p, end) that equals a or b; end if none.
inline const char16_t* scanFor(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi16(static_cast<short>(a));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
  // Both loads together read 16 units, so the loop runs only while that many remain; the plain
  // loop below takes the tail.
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i mx = _mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb));
    const __m128i my = _mm_or_si128(_mm_cmpeq_epi16(y, va), _mm_cmpeq_epi16(y, vb));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(mx)) |
                          (static_cast<unsigned>(_mm_movemask_epi8(my)) << 16);
    // The byte mask holds two bits per unit, so the lowest set bit is halved to get the unit. A
    // first hit at unit 5 sets bits 10 and 11, and 10 >> 1 gives 5; the second vector's bits start
    // at 16, which is unit 8.
    if (mask != 0) return p + (__builtin_ctz(mask) >> 1);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
}

// A needle prepared once for many searches (Split, repeated positionOf).
class Finder {
 public:
  // The needle is used in place unless folding changes it; a folded copy of a marker-sized
  // needle stays on the stack, since positionOf builds a Finder on every call.
  Finder(std::u16string_view needle, Compare mode) : text_(mode == Compare::Text), needle_(needle) {
    // When nothing changes, needle_ keeps viewing the caller's characters, so those must outlive
    // the Finder.
    if (text_ &&
        std::any_of(needle.begin(), needle.end(), [](char16_t c) { return fold(c) != c; })) {
      char16_t* out = small_.data();
      if (needle.size() > small_.size()) {
        large_.resize(needle.size());
        out = large_.data();
      }
      for (std::size_t k = 0; k < needle.size(); ++k) out[k] = fold(needle[k]);
      needle_ = std::u16string_view(out, needle.size());
    }
    if (!needle_.empty()) {
      first_ = needle_[0];
      firstOther_ = text_ ? otherForm(first_) : first_;
      last_ = needle_.back();
      lastOther_ = text_ ? otherForm(last_) : last_;
    }
  }

  Finder(const Finder&) = delete;  // needle_ may point into small_
  Finder& operator=(const Finder&) = delete;

  // 0-based index of the first match at or after from; npos if none. Needle not empty.
  std::size_t find(std::u16string_view text, std::size_t from) const {
    const std::size_t m = needle_.size();
    // The length test comes first because text.size() - m would wrap for a needle longer than the
    // text. With 10 units of text and a needle of 3, the last start allowed is 7.
    if (m > text.size() || from > text.size() - m) return std::u16string_view::npos;
    const char16_t* base = text.data();
    const char16_t* p = base + from;
    const char16_t* last = base + (text.size() - m) + 1;  // one past the last start that fits
    const char16_t* rest = needle_.data() + 1;
    // A one-unit needle has the same first and last unit, so the pair filter would gain nothing.
    // For longer ones this either lands on a match, which the loop below confirms again, or leaves
    // only the tail to scan.
    if (m >= 2) p = scanPairs(p, last, base + text.size());
    for (;;) {
      p = scanFor(p, last, first_, firstOther_);
      if (p == last) return std::u16string_view::npos;
      if (matchesRest(p + 1, rest, m - 1)) return static_cast<std::size_t>(p - base);
      ++p;
    }
  }

  std::size_t size() const { return needle_.size(); }

 private:
  // Only the text is folded, since the needle already is. There is no bounds check: the caller
  // passes starts at which the whole needle fits.
  bool matchesRest(const char16_t* t, const char16_t* n, std::size_t count) const {
    if (text_) {
      for (std::size_t k = 0; k < count; ++k) {
        if (fold(t[k]) != n[k]) return false;
      }
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        if (t[k] != n[k]) return false;
      }
    }
    return true;
  }

  // Skips the starts in [p, last) whose first and last units both cannot match, 8 at a
  // time, and returns the first start it found that might, or where the whole blocks end;
  // textEnd bounds the loads of the last units.
  const char16_t* scanPairs(const char16_t* p, const char16_t* last,
                            const char16_t* textEnd) const {
#ifdef __SSE2__
    const std::size_t k = needle_.size() - 1;
    const __m128i f1 = _mm_set1_epi16(static_cast<short>(first_));
    const __m128i f2 = _mm_set1_epi16(static_cast<short>(firstOther_));
    const __m128i l1 = _mm_set1_epi16(static_cast<short>(last_));
    const __m128i l2 = _mm_set1_epi16(static_cast<short>(lastOther_));
    const char16_t* rest = needle_.data() + 1;
    // textEnd - k is the same place as last, so when this holds, all eight starts of the block fit
    // the needle and neither load passes the end of the text.
    while (textEnd - (p + k) >= 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const __m128i both =
          _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi16(x, f1), _mm_cmpeq_epi16(x, f2)),
                        _mm_or_si128(_mm_cmpeq_epi16(y, l1), _mm_cmpeq_epi16(y, l2)));
      // Two mask bits per code unit; keep one.
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(both)) & 0x5555u;
      // Candidates are tried from the lowest, so the leftmost match wins. A mask of 0x44 means
      // starts 1 and 3: bit 2 gives 1, and clearing it leaves bit 6, which gives 3.
      while (mask != 0) {
        const char16_t* at = p + (__builtin_ctz(mask) >> 1);
        if (matchesRest(at + 1, rest, k)) return at;
        mask &= mask - 1;
      }
      p += 8;
    }
#else
    (void)textEnd;
#endif
    return std::min(p, last);
  }

  bool text_;
  std::u16string_view needle_;  // folded when text_
  std::array<char16_t, 32> small_;
  std::u16string large_;
  char16_t first_ = 0;
  char16_t firstOther_ = 0;
  char16_t last_ = 0;
  char16_t lastOther_ = 0;
};

[[noreturn]] void sliceError(const char* what, long value) {
  throw CutError(std::string(what) + " out of range: " + std::to_string(value));
}

}  // namespace

// Positions are 1-based and 0 means not found: looking for "c" in "abcabc" from 4 gives 6. An
// empty needle matches at start itself, even one past the end of the text.
std::size_t positionOf(std::u16string_view text, std::u16string_view needle, Compare mode,
                       std::size_t start) {
  if (start < 1) throw CutError("positionOf: start position below 1");
  if (start > text.size() + 1) return 0;
  if (needle.empty()) return start;
  const std::size_t at = Finder(needle, mode).find(text, start - 1);
  return at == std::u16string_view::npos ? 0 : at + 1;
}

bool Contains(std::u16string_view text, std::u16string_view needle, Compare mode) {
  return positionOf(text, needle, mode) != 0;
}

// An empty text gives no pieces at all, while otherwise there is one more piece than matches:
// "a,,b" gives "a", "" and "b", and "a," ends with an empty piece. Pieces keep the text's own
// case, whatever the mode.
std::vector<std::u16string> Split(std::u16string_view text, std::u16string_view separator,
                                  Compare mode) {
  std::vector<std::u16string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  const Finder finder(separator, mode);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = finder.find(text, from);
    if (at == std::u16string_view::npos) {
      pieces.emplace_back(text.substr(from));
      return pieces;
    }
    pieces.emplace_back(text.substr(from, at - from));
    from = at + finder.size();
  }
}

// The index is 0-based, unlike the positions in this file. The result refers into pieces, so it is
// valid only while that vector lives unchanged.
const std::u16string& Piece(const std::vector<std::u16string>& pieces, long index) {
  if (index < 0 || static_cast<std::size_t>(index) >= pieces.size()) {
    throw CutError("piece " + std::to_string(index) + " missing: the text has " +
                   std::to_string(pieces.size()) + " pieces");
  }
  return pieces[static_cast<std::size_t>(index)];
}

// Only U+0020 is removed; tabs, line breaks and wider spaces stay.
std::u16string Trim(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

// start is 1-based, and a length past the end is cut to what is there: slice("abcdef", 3, 2) is
// "cd" and slice("abc", 3, 10) is "c". Only a start below 1 or a negative length throws.
std::u16string slice(std::u16string_view text, long start, long length) {
  if (start < 1) sliceError("slice: start", start);
  if (length < 0) sliceError("slice: length", length);
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return {};
  return std::u16string(text.substr(from, static_cast<std::size_t>(length)));
}

std::u16string slice(std::u16string_view text, long start) {
  if (start < 1) sliceError("slice: start", start);
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return {};
  return std::u16string(text.substr(from));
}

std::u16string takeLeft(std::u16string_view text, long n) {
  if (n < 0) sliceError("takeLeft: length", n);
  return std::u16string(text.substr(0, static_cast<std::size_t>(n)));
}

std::u16string takeRight(std::u16string_view text, long n) {
  if (n < 0) sliceError("takeRight: length", n);
  // Clamping first keeps the subtraction below from wrapping when n exceeds the text, which is
  // then returned whole.
  const auto count = std::min(text.size(), static_cast<std::size_t>(n));
  return std::u16string(text.substr(text.size() - count));
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to) {
  if (from.empty()) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  const Finder finder(from, Compare::Exact);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = finder.find(text, pos);
    if (at == std::u16string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(to);
    // The search goes on in the source text behind the match, so inserted text is never searched
    // again and the loop ends even when to contains from. Replacing "aa" by "a" in "aaa" gives
    // "aa".
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::u16string FromUtf8(std::string_view utf8) {
  std::u16string out;
  // This is enough for the whole result: no sequence yields more units than it has bytes, four
  // bytes becoming two units at most.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++p;
      continue;
    }
    // Lead byte: sequence length and the allowed range of the second byte, so that
    // overlong forms, surrogates and values past U+10FFFF are rejected at the first byte
    // that cannot belong; each maximal invalid part becomes one U+FFFD.
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(u'\uFFFD');
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int k = 0; k < need; ++k) {
      // The offending byte is not consumed, so it is read again as a possible lead byte: E2 82 41
      // gives one U+FFFD and then "A". Input that ends inside a sequence also gives one U+FFFD.
      if (p == end || *p < lo || *p > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
      // The narrowed range applies to the second byte alone; without the reset, the valid E0 A0 80
      // would fail at its third byte.
      lo = 0x80;
      hi = 0xBF;
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
    } else if (cp >= 0x10000) {
      // UTF-16 needs a surrogate pair here. U+1F600 leaves 0xF600, whose upper ten bits 0x3D give
      // D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // The length is tested before the next unit is read, so a high surrogate at the very end falls
    // through to the lone case. The pair D83D DE00 joins to U+1F600, and the extra step of i skips
    // its second half.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // The replacement is written as EF BF BD, so a text holding a lone surrogate does not come
      // back unchanged through FromUtf8().
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // The lead byte takes the top four bits and the two others six each: U+20AC becomes E2 82
      // AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace ModPub

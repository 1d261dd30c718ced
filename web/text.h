// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Text conventions shared by every engine: UTF-16 code units, 1-based positions, 0 for
// "not found", comparison that ignores letter case unless exact comparison is asked for.
// Slices and piece lookups that the text cannot satisfy throw ModPub::CutError.

#include <string>
#include <string_view>
#include <vector>

namespace ModPub {

enum class Compare { Text, Exact };

// 1-based position of the first needle at or after position start (1-based), 0 if none:
// positions count from 1 as every engine step counts them.
std::size_t positionOf(std::u16string_view text, std::u16string_view needle,
                       Compare mode = Compare::Text, std::size_t start = 1);

// True when text holds needle (letter case ignored unless Exact).
bool Contains(std::u16string_view text, std::u16string_view needle, Compare mode = Compare::Text);

// Every piece between separators, numbered from 0; an empty text gives no pieces.
std::vector<std::u16string> Split(std::u16string_view text, std::u16string_view separator,
                                  Compare mode = Compare::Text);

// Piece index of pieces; a missing piece throws CutError.
const std::u16string& Piece(const std::vector<std::u16string>& pieces, long index);

// Index of the last piece (-1 for none), as the engines count their loops.
inline long LastIndex(const std::vector<std::u16string>& pieces) {
  return static_cast<long>(pieces.size()) - 1;
}

// Leading and trailing spaces removed; a TAB stays.
std::u16string Trim(std::u16string_view text);

// length code units from 1-based start (the engines' own counting); a length past the end gives
// what is there. start below 1 or a negative length throws CutError.
std::u16string slice(std::u16string_view text, long start, long length);
// From 1-based start to the end.
std::u16string slice(std::u16string_view text, long start);
// The first / last n code units; n past the length gives the whole text, negative n throws.
std::u16string takeLeft(std::u16string_view text, long n);
std::u16string takeRight(std::u16string_view text, long n);

// Every occurrence of from replaced by to (exact comparison).
std::u16string ReplaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to);

// Length as the engines count it.
inline long lengthOf(std::u16string_view text) { return static_cast<long>(text.size()); }

// Conversions at the edges of the tool (toolkit, HTTP, stderr). Invalid input becomes U+FFFD.
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view text);

}  // namespace ModPub

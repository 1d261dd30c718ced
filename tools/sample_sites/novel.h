// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A novel site laid out like the big free-reading sites: a catalogue of many chapters (a
// "latest chapters" block above the full list), and chapter pages with the chapter links
// above and below the text, titles carrying the book, category and site names. Its pages are
// GBK and name no charset at all, as on many older sites.

#include <string>
#include <string_view>

#include "sample_sites/pages.h"

namespace sample {

inline constexpr int kNovelChapters = 120;
inline constexpr std::string_view kNovelSiteName = "笔下文学";

// path below "/novel/": "book/ID/" (the catalogue) or "book/ID/N.html" (a chapter).
Page renderNovel(std::string_view path);

std::string novelCataloguePath(int bookId);            // "/novel/book/ID/"
std::string novelChapterPath(int bookId, int number);  // "/novel/book/ID/N.html"
// "第N章 NAME" with N in Chinese numerals.
std::string novelChapterTitle(int number);
// A sentence that only chapter number's text holds.
std::string novelChapterMark(int number);

}  // namespace sample

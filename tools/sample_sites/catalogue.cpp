// SPDX-License-Identifier: GPL-3.0-or-later

#include "sample_sites/catalogue.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace sample {

// Holds the sample catalogue as two constant tables, built on first use and handed out by
// reference, and answers lookups over them. The finders scan a table and return pointers into it,
// which stay valid because the tables are not changed once built. booksMatching searches titles in
// two passes, whole text first and shared characters second. The rest derives what pages show from
// the ids alone: SoDu rows, chapter counts and names, and directory ids that directoryById takes
// apart again.
const std::vector<Site>& sites() {
  static const std::vector<Site> all = {
      {1, "qingyun", "青云书库", false}, {2, "moxiang", "墨香阁", true},
      {3, "tingyu", "听雨轩", false},    {4, "xinghe", "星河文学", true},
      {5, "zhulin", "竹林小筑", false},  {6, "mingyue", "明月书屋", true},
  };
  return all;
}

const std::vector<Book>& books() {
  static const std::vector<Book> all = {
      {1, "星辰之主", "夜寒舟", "玄幻", {1, 2, 4}, {{1, 2, 1, 4}}, {}},
      {2, "剑道之巅", "柳青崖", "武侠", {1, 2, 3, 4}, {{1, 2}, {3, 1}, {4}}, {2, 3}},
      {3, "龙城之夜", "墨北", "都市", {2, 5, 6, 4}, {{2, 5}, {6}, {4}}, {3}},
      {4, "九州之上", "南宫羽", "仙侠", {3, 5}, {}, {}},
      {5, "青山之约", "林晚照", "言情", {1, 3, 6}, {}, {}},
      {6, "沧海之心", "海上生", "玄幻", {2, 4, 5}, {}, {}},
      {7, "天命之子", "苏北辰", "玄幻", {1, 2, 3, 5, 6}, {}, {}},
      {8, "风雪之城", "顾长风", "历史", {4, 6}, {}, {}},
      {9, "长生之门", "白鹤", "仙侠", {1, 5}, {}, {}},
      {10, "万古之王", "叶无尘", "玄幻", {2, 3, 4}, {}, {}},
      {11, "剑影流光", "萧寒", "武侠", {3, 6}, {}, {}},
      {12, "问剑江湖", "沈千山", "武侠", {1, 4, 5}, {}, {}},
      {13, "轮回剑典", "陆离", "仙侠", {2, 6}, {}, {}},
      {14, "月下孤城", "江小渔", "历史", {1, 3}, {}, {}},
      {15, "山河故人", "秦无衣", "历史", {4, 5, 6}, {}, {}},
      {16, "春风十里", "许知秋", "言情", {3}, {}, {}},
      {17, "江湖夜雨", "程远", "武侠", {1, 2}, {}, {}},
      {18, "寒门状元", "周子墨", "历史", {5, 6}, {}, {}},
      {19, "踏雪寻梅", "楚云", "言情", {2, 3}, {}, {}},
      {20, "大明小吏", "王二", "历史", {}, {}, {}},
      {21, "烟雨楼台", "谢流云", "言情", {1, 6}, {}, {}},
      // A title and its twin written in Traditional characters, as some sites list it.
      {22, "斗罗大陆", "唐门", "玄幻", {1, 3}, {}, {}},
      {23, "鬥羅大陸", "唐門", "玄幻", {2}, {}, {}},
  };
  return all;
}

const Site* siteById(int id) {
  for (const Site& s : sites()) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const Site* siteBySlug(std::string_view slug) {
  for (const Site& s : sites()) {
    if (s.slug == slug) return &s;
  }
  return nullptr;
}

const Book* bookById(int id) {
  for (const Book& b : books()) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

bool carries(const Book& book, int siteId) {
  return std::find(book.sites.begin(), book.sites.end(), siteId) != book.sites.end();
}

namespace {

// GLib allocates the folded copy, so the unique_ptr releases it with g_free. The input has to be
// valid UTF-8: booksMatching checks the query first, and the titles are literals.
std::string caseFolded(std::string_view text) {
  std::unique_ptr<gchar, decltype(&g_free)> folded(
      g_utf8_casefold(text.data(), static_cast<gssize>(text.size())), &g_free);
  return folded ? std::string(folded.get()) : std::string();
}

}  // namespace

std::vector<const Book*> booksMatching(std::string_view text) {
  std::vector<const Book*> found;
  // Validation comes before folding and before the walk with g_utf8_next_char, both of which need
  // valid UTF-8. It also rejects an embedded NUL, so the walk to the terminator below covers the
  // whole query.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return found;
  const std::string needle = caseFolded(text);
  for (const Book& b : books()) {
    if (caseFolded(b.title).find(needle) != std::string::npos) found.push_back(&b);
  }
  if (!found.empty() || needle.empty()) return found;
  // Like the aggregators, fall back to titles that share a character with the query, so a
  // query of two characters can still find many books.
  for (const Book& b : books()) {
    const std::string title = caseFolded(b.title);
    for (const char* c = needle.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
      // One whole character, which may be several bytes. Searching byte by byte would match titles
      // that share no more than a lead byte.
      const std::string one(c, static_cast<std::size_t>(g_utf8_next_char(c) - c));
      if (one != " " && title.find(one) != std::string::npos) {
        found.push_back(&b);
        // One shared character is enough; without the break a title sharing two would be listed
        // twice. For 剑客 the books 2, 11, 12 and 13 are found through 剑.
        break;
      }
    }
  }
  return found;
}

// A bookId listed here has to exist in books(), because portalRow dereferences the result of
// bookById.
const std::vector<HotEntry>& hotList() {
  static const std::vector<HotEntry> list = {
      {1, false, false},  {2, true, false},   {5, false, false},  {7, false, false},
      {11, false, true},  {3, false, false},  {13, true, false},  {14, false, false},
      {4, false, false},  {6, false, false},  {15, false, false}, {8, false, false},
      {17, false, false}, {12, false, false}, {9, true, false},   {18, false, false},
      {10, false, true},  {19, false, false},
  };
  return list;
}

std::vector<int> soDuRows(const Book& book, int page) {
  if (book.soDuPages.empty()) return page == 1 ? book.sites : std::vector<int>{};
  // The range test precedes the cast to an unsigned index. For book 2, page 2 gives {3, 1} and
  // page 4 gives an empty list.
  if (page < 1 || page > static_cast<int>(book.soDuPages.size())) return {};
  return book.soDuPages[static_cast<std::size_t>(page - 1)];
}

int soDuPageCount(const Book& book) {
  // A book without its own page list still counts one page, even with no sites, so book 20 gets a
  // page with no rows instead of a 404.
  return book.soDuPages.empty() ? 1 : static_cast<int>(book.soDuPages.size());
}

// The result lies between 4 and 6, within the six names of chapterName. Book 1 on site 1 has 4 + 2
// % 3 = 6 chapters, on site 2 it has 4 + 3 % 3 = 4.
int chapterCount(const Book& book, const Site& site) { return 4 + (book.id + site.id) % 3; }

std::string_view chapterName(int number) {
  static constexpr std::array<std::string_view, 6> names = {
      "第一章 初入江湖", "第二章 风起云涌", "第三章 夜半惊变",
      "第四章 故人来信", "第五章 山雨欲来", "第六章 拨云见日",
  };
  if (number < 1 || number > static_cast<int>(names.size())) return {};
  return names[static_cast<std::size_t>(number - 1)];
}

// Site ids below 100 keep the two halves apart: book 2 on site 4 becomes 204.
int directoryId(const Book& book, const Site& site) { return book.id * 100 + site.id; }

Directory directoryById(int id) {
  const Book* book = bookById(id / 100);
  const Site* site = siteById(id % 100);
  // 204 splits into book 2 and site 4, which carries it. 105 names an existing book and site, but
  // site 5 does not carry book 1, so the result is empty.
  if (book == nullptr || site == nullptr || !carries(*book, site->id)) return {};
  return {book, site};
}

}  // namespace sample

// SPDX-License-Identifier: GPL-3.0-or-later

#include "sample_sites/novel.h"

#include <glib.h>

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <stdexcept>

#include "sample_sites/catalogue.h"

namespace sample {
namespace {

// Renders the novel site from a path below its root. renderNovel splits the path into a book id
// and a page name, then calls catalogue or chapter, and anything that does not parse or is out of
// range goes to missing. The page builders put their HTML together in UTF-8 between head and
// footer, and unlabelledGbk converts the whole at the end. Links come from the same path functions
// whose format renderNovel parses, and chapter titles and marks share chineseNumber.
std::string chineseNumber(int n) {
  static constexpr std::array<std::string_view, 10> digits = {"零", "一", "二", "三", "四",
                                                              "五", "六", "七", "八", "九"};
  std::string out;
  // Three digits are split off, so n has to stay below 1000: 120 gives 1, 2 and 0, written 一百二十.
  const int hundreds = n / 100, tens = n / 10 % 10, ones = n % 10;
  if (hundreds > 0) out += std::string(digits[hundreds]) + "百";
  if (tens > 0) {
    // A leading one before 十 is left out below 100: 12 is 十二, but 112 is 一百一十二.
    if (hundreds > 0 || tens > 1) out += digits[tens];
    out += "十";
  } else if (hundreds > 0 && ones > 0) {
    // An empty tens place between hundreds and ones is spoken: 105 is 一百零五, while 100 stays 一百.
    out += "零";
  }
  if (ones > 0) out += digits[ones];
  return out;
}

std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number, so "12a" and an empty text are refused, as is a value too
  // large for int. A minus sign passes, which is why renderNovel checks the lower bound itself.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// GBK bytes sent as plain "text/html": no charset in the header, none in the page.
Page unlabelledGbk(const std::string& html, int status = 200) {
  Page page;
  page.status = status;
  page.contentType = "text/html";
  // The response does not name this charset, but the Page records it so that bodyText can decode
  // the body.
  page.charset = "GBK";
  gsize written = 0;
  std::unique_ptr<gchar, decltype(&g_free)> gbk(
      g_convert(html.data(), static_cast<gssize>(html.size()), "GBK", "UTF-8", nullptr, &written,
                nullptr),
      &g_free);
  // g_convert fails on a character outside GBK. There is no fallback character here, so titles and
  // text used on these pages must be encodable.
  if (!gbk) throw std::runtime_error("novel page not convertible to GBK");
  page.body.assign(gbk.get(), written);
  return page;
}

std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<title>" + title +
         "</title>\n<meta name=\"keywords\" content=\"小说,全文阅读\">\n</head>\n<body>\n"
         "<div class=\"header\"><a href=\"/novel/\">" +
         std::string(kNovelSiteName) +
         "</a> <span class=\"search\">搜索小说</span></div>\n"
         "<div class=\"nav\"><a href=\"/novel/\">首页</a> <a href=\"/novel/xuanhuan/\">玄幻小说</a>"
         " <a href=\"/novel/xiuzhen/\">修真小说</a> <a href=\"/novel/top/\">排行榜</a></div>\n";
}

std::string footer() {
  return "<div class=\"ad\" id=\"novel-ad\">广告位：充值送书币，新用户首充双倍</div>\n"
         "<div class=\"footer\">本站所有小说为转载作品，所有章节均由网友上传。<br>"
         "Copyright 2011 " +
         std::string(kNovelSiteName) + " 版权所有</div>\n</body>\n</html>\n";
}

std::string chapterLink(const Book& book, int n) {
  return "<a href=\"" + novelChapterPath(book.id, n) + "\">" + novelChapterTitle(n) + "</a>";
}

Page catalogue(const Book& book) {
  const std::string title(book.title);
  std::string html =
      head(title + "最新章节列表_" + title + "全文阅读_" + std::string(kNovelSiteName));
  html += "<div id=\"maininfo\"><div id=\"info\"><h1>" + title + "</h1>\n<p>作者：" +
          std::string(book.author) + "</p>\n<p>最后更新：2011-06-28</p>\n<p>最新章节：" +
          chapterLink(book, kNovelChapters) + "</p></div>\n<div id=\"intro\"><p>" + title +
          "，一部" + std::string(book.category) +
          "小说。少年出身寒门，偶得奇遇，从此踏上一条无人走过的路。山高水远，故人相逢，"
          "恩怨情仇尽在其中。</p></div></div>\n";
  html += "<div id=\"list\"><dl>\n<dt>《" + title + "》最新章节</dt>\n";
  // With 120 chapters this block lists 109 to 120. The full list below holds them again, so a
  // reader of the catalogue meets these links twice.
  for (int n = kNovelChapters - 11; n <= kNovelChapters; ++n) {
    html += "<dd>" + chapterLink(book, n) + "</dd>\n";
  }
  html += "<dt>《" + title + "》正文</dt>\n";
  for (int n = 1; n <= kNovelChapters; ++n) html += "<dd>" + chapterLink(book, n) + "</dd>\n";
  html += "</dl></div>\n";
  return unlabelledGbk(html + footer());
}

std::string chapterBar(const Book& book, int n) {
  const std::string toc = novelCataloguePath(book.id);
  // The first chapter's previous link and the last one's next link lead to the catalogue.
  const std::string prev = n > 1 ? novelChapterPath(book.id, n - 1) : toc;
  const std::string next = n < kNovelChapters ? novelChapterPath(book.id, n + 1) : toc;
  return "<div class=\"bottem\"><a href=\"" + prev + "\">上一章</a> ← <a href=\"" + toc +
         "\">章节目录</a> → <a href=\"" + next +
         "\">下一章</a> <a href=\"/novel/shelf/\">"
         "加入书签</a></div>\n";
}

Page chapter(const Book& book, int n) {
  const std::string title(book.title);
  std::string html = head(novelChapterTitle(n) + "_" + title + "_" + std::string(book.category) +
                          "小说_" + std::string(kNovelSiteName));
  html += "<div class=\"con_top\"><a href=\"/novel/\">" + std::string(kNovelSiteName) +
          "</a> &gt; <a href=\"" + novelCataloguePath(book.id) + "\">" + title + "</a> &gt; " +
          novelChapterTitle(n) + "</div>\n";
  // The same bar stands here and below the text, so each of its links occurs twice on the page.
  html += "<div class=\"bookname\"><h1>" + novelChapterTitle(n) + "</h1>\n" + chapterBar(book, n) +
          "</div>\n<div id=\"content\">";
  // The mark is what tells one chapter's text from another's, since the paragraphs below are the
  // same for all.
  html += "　　" + novelChapterMark(n) + "<br><br>";
  for (const char* line :
       {"　　天色将明未明，山间的雾气一层一层地漫上来，把远处的峰顶遮得若隐若现。",
        "　　他站在崖边，望着脚下翻涌的云海，心中却比这云海还要不平静。昨夜那一封信，"
        "字字句句都还在眼前。",
        "　　“你当真要去？”身后传来师兄的声音，不紧不慢，像是早就料到了他的决定。",
        "　　“非去不可。”他没有回头，只把手中的剑握得更紧了些。",
        "　　师兄沉默了片刻，终于叹了一口气：“也罢，路是你自己选的。只是记住，"
        "山下不比山上，人心比刀剑更难防。”",
        "　　风从谷底吹上来，带着草木的清香，也带着一丝说不清的寒意。他深吸一口气，"
        "转身向山门走去。",
        "　　山门前的石阶有九百九十九级，他小时候数过无数遍，今天却是第一次觉得它这样短。",
        "　　走到最后一级时，太阳恰好跃出云海，金色的光洒满了整座山。他回头望了一眼，"
        "便再也没有回头。"}) {
    html += std::string(line) + "<br><br>";
  }
  html += "</div>\n" + chapterBar(book, n);
  html += "<div class=\"hot\">最新章节推荐：";
  // Links 116 to 120 follow the text on every chapter page, so links to other chapters are found
  // outside the bars too.
  for (int k = kNovelChapters - 4; k <= kNovelChapters; ++k) html += chapterLink(book, k) + " ";
  html += "</div>\n";
  return unlabelledGbk(html + footer());
}

Page missing() {
  // The error page is GBK without a label like the rest of this site, unlike the UTF-8 one of
  // notFound in pages.cpp.
  return unlabelledGbk(
      head("页面不存在_" + std::string(kNovelSiteName)) + "<p>页面不存在。</p>\n" + footer(), 404);
}

}  // namespace

std::string novelCataloguePath(int bookId) { return "/novel/book/" + std::to_string(bookId) + "/"; }

std::string novelChapterPath(int bookId, int n) {
  return novelCataloguePath(bookId) + std::to_string(n) + ".html";
}

std::string novelChapterTitle(int n) {
  static constexpr std::array<std::string_view, 12> names = {
      "下山",   "初见", "夜雨",   "旧事",   "风起",   "问剑",
      "故人来", "渡江", "灯下谈", "雪满城", "不归路", "天将明",
  };
  // Names repeat every twelve chapters while the number keeps titles distinct: 13 takes index 0,
  // 下山, and 120 takes 119 % 12 = 11, 天将明. n counts from 1.
  return "第" + chineseNumber(n) + "章 " + std::string(names[(n - 1) % names.size()]);
}

std::string novelChapterMark(int n) {
  return "这是第" + chineseNumber(n) + "章的正文，从这里开始。";
}

Page renderNovel(std::string_view path) {
  if (!path.starts_with("book/")) return missing();
  path.remove_prefix(5);
  const std::size_t slash = path.find('/');
  // Without a slash substr takes all that is left, so the id may parse; the next check still
  // refuses such a path.
  const std::optional<int> id = number(path.substr(0, slash));
  const Book* book = id ? bookById(*id) : nullptr;
  if (book == nullptr || slash == std::string_view::npos) return missing();
  // The check for a missing slash has to come first, because npos + 1 wraps to 0. For "3/12.html"
  // this leaves "12.html", and cutting the suffix leaves 12.
  path.remove_prefix(slash + 1);
  if (path.empty() || path == "index.html") return catalogue(*book);
  if (!path.ends_with(".html")) return missing();
  path.remove_suffix(5);
  const std::optional<int> n = number(path);
  if (!n || *n < 1 || *n > kNovelChapters) return missing();
  return chapter(*book, *n);
}

}  // namespace sample

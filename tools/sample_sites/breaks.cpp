// SPDX-License-Identifier: GPL-3.0-or-later

#include "sample_sites/breaks.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace sample {
namespace {

using GCharPtr = std::unique_ptr<gchar, decltype(&g_free)>;

// These paths are in lower case because concerns, breakRequestPath and applyBreaks compare them
// with a path that has been through asciiLower. A new entry with a capital letter would never
// match.
constexpr std::string_view kTopList = "/portal/book/topdetail.aspx";
constexpr std::string_view kSoShuSearch = "/soshu/search.aspx";
constexpr std::string_view kSoShuBook = "/soshu/book.aspx";
constexpr std::string_view kSoShuDirectory = "/soshu/readdirectory.aspx";
constexpr std::string_view kSoDuSearch = "/sodu/searchname.aspx";
constexpr std::string_view kSoDuBook = "/sodu/mulu_";

// Changes only A to Z, whatever the locale, so the bytes of multi-byte characters pass through
// untouched.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

std::string convert(std::string_view text, const char* to, const char* from) {
  gsize written = 0;
  // The length is passed explicitly, so the view needs no terminating null. The smart pointer
  // frees GLib's buffer even if building the returned string throws.
  GCharPtr out(g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr, &written,
                         nullptr),
               &g_free);
  // g_convert returns null for invalid input, an unknown charset or a character the target charset
  // lacks.
  if (!out) throw std::runtime_error(std::string("sample page not convertible to ") + to);
  return std::string(out.get(), written);
}

// Replaces in place, left to right. The pattern must not be empty, since an empty one matches at
// every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern is not
  // matched again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The book links of a result page end in ".htm" instead of ".html".
void shortenBookLinks(std::string& html) {
  for (std::size_t at = html.find(kSoDuBook); at != std::string::npos;
       at = html.find(kSoDuBook, at + 1)) {
    const std::size_t ext = html.find(".html", at);
    // Drops only the final "l": in "/sodu/mulu_12.html" the extension starts at 13, so the
    // character at 17 goes and "/sodu/mulu_12.htm" remains.
    if (ext != std::string::npos) html.erase(ext + 4, 1);
  }
}

// What each break does to the UTF-8 text of the page it concerns.
void rewrite(std::string_view name, std::string& html) {
  if (name == "hotlist") {
    replaceAll(html, "<!--页脚分页-->", "<!-- 分页 -->");
  } else if (name == "hotlist-title") {
    replaceAll(html, "\"name\"", "\"title\"");
  } else if (name == "soshu-results") {
    replaceAll(html, "<table >", "<table class=\"count\">");
  } else if (name == "soshu-record") {
    replaceAll(html, "作者：", "著者：");
  } else if (name == "soshu-sites") {
    replaceAll(html, "stv.js", "site-view.js");
  } else if (name == "soshu-directory") {
    replaceAll(html, "name=\"Main\"", "name=\"Body\"");
  } else if (name == "sodu-results") {
    replaceAll(html, "<p align=center>", "<p class=pager>");
  } else if (name == "sodu-record") {
    // The pattern reaches into the next cell, so only a link followed by a cell that opens with
    // another link loses its closing tag.
    replaceAll(html, "</a></td><td><a href=", "</td><td><a href=");
  } else if (name == "sodu-paging") {
    // The pager's markup changed: the next link is no longer where the engine counts it
    // from, and a last page no longer ends its word with the cell.
    replaceAll(html, "<font color=blue>", "<font color=\"blue\">");
    replaceAll(html, "下一页</td>", "<font color=gray>下一页</font></td>");
  } else if (name == "sodu-continuation") {
    shortenBookLinks(html);
  } else if (name == "sodu-sites") {
    replaceAll(html, "class=tl>", "class=site>");
  } else if (name == "sodu-site-link") {
    replaceAll(html, "target=_blank>", "target=\"_blank\">");
  }
}

// The page a break concerns; soshu-503 is not a layout of its own but the SoShu search's.
bool concerns(std::string_view name, std::string_view path) {
  // The prefix covers both "hotlist" and "hotlist-title".
  if (name.starts_with("hotlist")) return path == kTopList;
  if (name == "soshu-results" || name == "soshu-record" || name == "soshu-503") {
    return path == kSoShuSearch;
  }
  if (name == "soshu-sites") return path == kSoShuBook;
  if (name == "soshu-directory") return path == kSoShuDirectory;
  if (name == "sodu-results" || name == "sodu-record" || name == "sodu-paging" ||
      name == "sodu-continuation") {
    return path == kSoDuSearch;
  }
  // A prefix test, because the rest of a book page's path differs from book to book.
  if (name == "sodu-sites" || name == "sodu-site-link") return path.starts_with(kSoDuBook);
  // An unknown name concerns no page, so applyBreaks passes over it.
  return false;
}

}  // namespace

const std::vector<LayoutBreak>& layoutBreaks() {
  // Built once, on the first call; the returned reference stays valid until the program exits.
  static const std::vector<LayoutBreak> all = {
      {"hotlist", "portal top list without its footer marker"},
      {"hotlist-title", "portal top list: title links without class \"name\""},
      {"soshu-results", "SoShu search: result block without its closing table"},
      {"soshu-record", "SoShu search: book records without \"作者\""},
      {"soshu-503", "SoShu search answers 503 with a maintenance page"},
      {"soshu-sites", "SoShu book page: site block without \"stv.js\""},
      {"soshu-directory", "SoShu directory page: no frame named Main"},
      {"sodu-results", "SoDu search: result area without its pager paragraph"},
      {"sodu-record", "SoDu search: title links not closed"},
      {"sodu-paging", "SoDu search: pager markup changed"},
      {"sodu-continuation", "SoDu search: book links end in .htm, no continuation key"},
      {"sodu-sites", "SoDu book pages: site names without class=tl"},
      {"sodu-site-link", "SoDu book pages: site links with a quoted target"},
  };
  return all;
}

bool isLayoutBreak(std::string_view name) {
  const auto& all = layoutBreaks();
  return std::any_of(all.begin(), all.end(),
                     [name](const LayoutBreak& b) { return b.name == name; });
}

std::string breakRequestPath(const BreakSet& active, std::string_view path) {
  // The shortened book links must still lead to the book pages.
  const std::string lower = asciiLower(path);
  // Undoes what shortenBookLinks did to the links. A path already ending in ".html" does not end
  // in ".htm" and is returned unchanged.
  if (active.contains("sodu-continuation") && lower.starts_with(kSoDuBook) &&
      lower.ends_with(".htm")) {
    // The letter is added to the path as requested, not to the lower-case copy, so the caller's
    // spelling is kept.
    return std::string(path) + "l";
  }
  return std::string(path);
}

void applyBreaks(const BreakSet& active, std::string_view path, Page& page) {
  const std::string lower = asciiLower(path);
  // Handled before the rewrites because it replaces the whole answer, whatever its status or
  // charset was.
  if (active.contains("soshu-503") && concerns("soshu-503", lower)) {
    page.status = 503;
    page.contentType = "text/html; charset=utf-8";
    page.charset = "UTF-8";
    page.body =
        "<html>\n<head>\n<title>503 Service Unavailable</title>\n</head>\n<body>\n"
        "<h1>服务暂时不可用</h1>\n<p>网站正在维护，请稍后再试。</p>\n</body>\n</html>\n";
    page.location.clear();
  }
  std::vector<std::string_view> mine;
  for (const std::string& name : active) {
    if (name != "soshu-503" && concerns(name, lower)) mine.push_back(name);
  }
  // Redirects and error pages stay as they are. This also stops "soshu-results" or "soshu-record"
  // from touching the 503 page set above.
  if (mine.empty() || page.status != 200) return;
  const bool utf8 = page.charset == "UTF-8";
  // The patterns in rewrite are UTF-8, so a page in another charset must be converted first or its
  // Chinese text would not match.
  std::string html = utf8 ? page.body : convert(page.body, "UTF-8", page.charset.c_str());
  // Breaks on the same page add up: each one works on the text the previous one left.
  for (const std::string_view name : mine) rewrite(name, html);
  // Converted back so that the body still agrees with page.charset. If the conversion throws,
  // page.body has not been changed yet.
  page.body = utf8 ? std::move(html) : convert(html, page.charset.c_str(), "UTF-8");
}

}  // namespace sample

// SPDX-License-Identifier: GPL-3.0-or-later

#include "sample_sites/pages.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sample_sites/catalogue.h"
#include "sample_sites/novel.h"
#include "web/text.h"

namespace sample {
namespace {

// How a page announces its character set: in the Content-Type header, or (GBK pages of the
// older sites) only in a <meta> of the page itself.
enum class Encoding { Utf8Header, GbkHeader, GbkMeta };

using GCharPtr = std::unique_ptr<gchar, decltype(&g_free)>;

// Works byte by byte in one pass, so the "&" of an entity just written is not escaped again, and
// UTF-8 bytes of longer characters pass unchanged. Single quotes stay as they are, so the result
// suits text and double-quoted attribute values.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A query value echoed into an href: characters that would end the attribute or the tag
// are percent-encoded, the rest stays as the client sent it.
std::string escapeForHref(std::string_view raw) {
  std::string out;
  for (const char c : raw) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '<':
        out += "%3C";
        break;
      case '>':
        out += "%3E";
        break;
      case ' ':
        out += "%20";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  // The ASCII version ignores the locale and leaves bytes above 127 alone, so UTF-8 in a path
  // survives.
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

std::optional<int> parseNumber(std::string_view text) {
  // Nine digits fit an int, so longer texts are refused before they can overflow. from_chars
  // accepts a minus sign, hence the test for a negative value below.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The raw value of the first key=value pair of the query with this key (letter case of the
// key ignored, as the sites' server does).
std::optional<std::string> rawQueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // A pair without "=" is passed over, while "wd=" counts as present and yields an empty string.
    // In "a=1&WD=x" the key wd finds x in the second round.
    if (eq != std::string_view::npos && asciiLower(pair.substr(0, eq)) == asciiLower(key)) {
      return std::string(pair.substr(eq + 1));
    }
    // The last pair has no "&" after it; going on would compute npos + 1, which is 0, and loop
    // over the same pair.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Percent-decoded UTF-8, or nothing for a value that does not decode to valid UTF-8.
std::optional<std::string> decodedQueryValue(std::string_view query, std::string_view key) {
  const std::optional<std::string> raw = rawQueryValue(query, key);
  if (!raw) return std::nullopt;
  // Yields null for a malformed escape or an encoded NUL. A "+" stays a plus sign and is not read
  // as a space.
  GCharPtr decoded(g_uri_unescape_string(raw->c_str(), nullptr), &g_free);
  // A name sent in another encoding, as in %BD%A3, unescapes to bytes that are no UTF-8 and so
  // counts as no value; the searches then find nothing.
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) return std::nullopt;
  return std::string(decoded.get());
}

std::optional<int> numberQueryValue(std::string_view query, std::string_view key) {
  const std::optional<std::string> raw = rawQueryValue(query, key);
  // Digits are parsed as sent, without percent-decoding. A missing key and a bad number look the
  // same to the caller, who either answers 404 or takes a default.
  return raw ? parseNumber(*raw) : std::nullopt;
}

std::string head(std::string_view title, Encoding encoding) {
  std::string out = "<html>\n<head>\n";
  // The charset stands ahead of the title, the first text that needs it. GbkHeader pages get no
  // such tag because makePage names their charset in the header, so both functions must be given
  // the same encoding.
  if (encoding == Encoding::GbkMeta) {
    out += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n";
  }
  out += "<title>";
  out += escapeHtml(title);
  out += "</title>\n</head>\n<body>\n";
  return out;
}

// Builders hand over UTF-8 whatever the encoding; the conversion to GBK happens here, once, on the
// finished page. charset records how the body is encoded, also where contentType leaves it out.
Page makePage(std::string html, Encoding encoding, int status = 200) {
  Page page;
  page.status = status;
  if (encoding == Encoding::Utf8Header) {
    page.contentType = "text/html; charset=utf-8";
    page.charset = "UTF-8";
    page.body = std::move(html);
    return page;
  }
  page.contentType = encoding == Encoding::GbkHeader ? "text/html; charset=GBK" : "text/html";
  page.charset = "GBK";
  gsize written = 0;
  // A query echoed into the page may hold characters outside GBK; they become "?".
  GCharPtr gbk(g_convert_with_fallback(html.data(), static_cast<gssize>(html.size()), "GBK",
                                       "UTF-8", "?", nullptr, &written, nullptr),
               &g_free);
  // Characters missing from GBK have been replaced by now, so null means something else failed,
  // such as input that is not valid UTF-8.
  if (!gbk) throw std::runtime_error("sample page not convertible to GBK");
  // Uses the byte count from the conversion rather than looking for a terminator.
  page.body.assign(gbk.get(), written);
  return page;
}

Page notFound() {
  return makePage(head("页面不存在", Encoding::Utf8Header) +
                      "<p>页面不存在。</p>\n<p><a href=\"/\">返回示例站点首页</a></p>\n"
                      "</body>\n</html>\n",
                  Encoding::Utf8Header, 404);
}

// The location is taken as given: soDuGo passes an absolute address, sitePage a path on the same
// host.
Page redirect(std::string location) {
  Page page =
      makePage(head("正在跳转", Encoding::Utf8Header) + "<p>正在跳转……</p>\n</body>\n</html>\n",
               Encoding::Utf8Header, 302);
  page.location = std::move(location);
  return page;
}

std::string soDuGoPath(int bookId, int siteId) {
  // soDuGo takes this name apart again: book 2 on site 3 is "2_3.html".
  return "/sodu/go/" + std::to_string(bookId) + "_" + std::to_string(siteId) + ".html";
}

std::string updateDate(const Book& book, const Site& site) {
  // The day lies between 1 and 28, so it exists in the month. Book 3 on site 4 gives (21 + 12) %
  // 28 + 1 = 6, padded to 2011-06-06. Being computed from the ids, the date of a pair is the same
  // on each page that shows it.
  const int day = (book.id * 7 + site.id * 3) % 28 + 1;
  return std::string("2011-06-") + (day < 10 ? "0" : "") + std::to_string(day);
}

std::string latestChapter(const Book& book, const Site& site) {
  // The last chapter's number is its count, which is between 4 and 6 and so has a name. Book 2 on
  // site 1 has four chapters and shows 第四章 故人来信.
  return std::string(chapterName(chapterCount(book, site)));
}

// ---- index pages -------------------------------------------------------------------------

Page rootIndex() {
  std::string html = head("Talvenor 示例站点", Encoding::Utf8Header);
  html +=
      "<h1>Talvenor 示例站点</h1>\n<ul>\n"
      "<li><a href=\"/portal/Book/TopDetail.aspx?TopType=3\">小说门户：点击排行榜</a></li>\n"
      "<li><a href=\"/soshu/\">搜书引擎</a></li>\n"
      "<li><a href=\"/sodu/\">搜读</a></li>\n"
      "<li><a href=\"/popup/open.html\">弹窗测试页</a></li>\n</ul>\n<h2>收录网站</h2>\n<ul>\n";
  for (const Site& site : sites()) {
    html += "<li>" + escapeHtml(site.name) + "</li>\n";
  }
  html += "</ul>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::Utf8Header);
}

// ---- portal ------------------------------------------------------------------------------

Page portalHome() {
  return makePage(head("小说门户", Encoding::GbkHeader) +
                      "<p><a href=\"Book/TopDetail.aspx?TopType=3\">点击排行榜</a></p>\n"
                      "</body>\n</html>\n",
                  Encoding::GbkHeader);
}

// Each row holds six links; the title link, class "name" last before the title, is the
// second of them, so with no link between the header cell and the first row the titles stand
// in pieces 2, 8, 14, ... of the section split at "href".
std::string portalRow(int rank, const HotEntry& entry) {
  const Book& book = *bookById(entry.bookId);
  const std::string id = std::to_string(book.id);
  // Spaced entries carry two blanks before the title and one after it, inside the link, so a
  // reader has to trim what it cuts out.
  const std::string title =
      entry.spaced ? "  " + std::string(book.title) + " " : std::string(book.title);
  std::string row = "<tr><td>" + std::to_string(rank) + "</td>";
  row += "<td><a href=\"BookList.aspx?Category=" + id + "\">[" + std::string(book.category) +
         "]</a></td>";
  row += "<td><a href=\"ShowBook.aspx?BookId=" + id + "\" target=\"_blank\" class=\"name\">" +
         title + "</a></td>";
  row += "<td><a href=\"ShowChapter.aspx?BookId=" + id + "&amp;Chapter=last\">最新章节</a></td>";
  row +=
      "<td><a href=\"AuthorInfo.aspx?BookId=" + id + "\">" + std::string(book.author) + "</a></td>";
  row += "<td><a href=\"Vote.aspx?BookId=" + id +
         "\">投票</a> <a href=\"Favorite.aspx?BookId=" + id + "\">收藏</a></td></tr>\n";
  if (entry.capitals) {
    // Older rows of the list still carry upper-case markup.
    std::string upper;
    // Text between tags is copied as it is, and tags are copied in capitals except for quoted
    // values: <a class="name"> becomes <A CLASS="name">. Searching for the next ">" finds the
    // tag's own end because no quoted value in the row contains one.
    for (std::size_t i = 0; i < row.size();) {
      if (row[i] == '<') {
        const std::size_t end = row.find('>', i);
        for (std::size_t j = i; j <= end; ++j) {
          // Upper-case tag and attribute names, keep the attribute values.
          if (row[j] == '"') {
            const std::size_t close = row.find('"', j + 1);
            upper.append(row, j, close - j + 1);
            // Moves to the closing quote, already copied with the value; the loop's increment then
            // steps past it.
            j = close;
          } else {
            upper += g_ascii_toupper(row[j]);
          }
        }
        i = end + 1;
      } else {
        upper += row[i++];
      }
    }
    row = std::move(upper);
  }
  return row;
}

Page portalTopList() {
  std::string html = head("小说排行榜 - 点击榜", Encoding::GbkHeader);
  // The links of the navigation bar stand before the header row. No link may be added between the
  // 操作 cell and the first row, or the title positions described at portalRow shift.
  html +=
      "<div class=\"nav\"><a href=\"/portal/\">首页</a> | "
      "<a href=\"TopDetail.aspx?TopType=1\">月票榜</a> | "
      "<a href=\"TopDetail.aspx?TopType=2\">推荐榜</a> | "
      "<a href=\"TopDetail.aspx?TopType=3\">点击榜</a></div>\n"
      "<table class=\"toplist\" width=\"100%\">\n"
      "<tr><td>排名</td><td>类别</td><td>书名</td><td>最新章节</td><td>作者</td>"
      "<td><b>操作</b></td></tr>\n";
  int rank = 1;
  for (const HotEntry& entry : hotList()) html += portalRow(rank++, entry);
  // The next-page link stands after the table, behind the last row. Following it brings the same
  // list again, because this page does not look at the query.
  html +=
      "</table>\n<!--页脚分页-->\n<div class=\"pager\">第 1 页 "
      "<a href=\"TopDetail.aspx?TopType=3&amp;Page=2\">下一页</a></div>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::GbkHeader);
}

// ---- SoShu -------------------------------------------------------------------------------

Page soShuHome() {
  return makePage(head("搜书引擎", Encoding::Utf8Header) +
                      "<h1>搜书引擎</h1>\n<form action=\"Search.aspx\" method=\"get\">书名 "
                      "<input name=\"BookName\"> <input type=\"submit\" value=\"搜书\"></form>\n"
                      "</body>\n</html>\n",
                  Encoding::Utf8Header);
}

// Records follow one another as "<td>书名：<a href=...>": the ">" closing the cell tag and
// the "书" of "书名：" start the next record. The block ends at the first "<table >".
Page soShuSearch(std::string_view query) {
  const std::optional<std::string> text = decodedQueryValue(query, "BookName");
  // A missing or undecodable BookName gives no books and so the message page, while an empty one
  // matches the whole catalogue.
  const std::vector<const Book*> found = text ? booksMatching(*text) : std::vector<const Book*>{};
  std::string html = head("搜书引擎 - 搜索结果", Encoding::Utf8Header);
  html += "<div class=\"top\"><a href=\"./\">搜书首页</a></div>\n";
  // The message page has no table and no cell beginning 书名：, so nothing on it can be read as a
  // record.
  if (found.empty()) {
    html += "<div class=\"msg\">没有找到类似的书，请换一个书名再试。</div>\n</body>\n</html>\n";
    return makePage(std::move(html), Encoding::Utf8Header);
  }
  html += "<table width=\"100%\" class=\"result\">\n";
  for (const Book* book : found) {
    html += "<tr><td>书名：<a href=\"Book.aspx?id=" + std::to_string(book->id) + "\">" +
            std::string(book->title) + "</a>&nbsp;&nbsp;作者：" + std::string(book->author) +
            "&nbsp;&nbsp;类别：" + std::string(book->category) + "</td></tr>\n";
  }
  // The blank in "<table >" sets this tag apart from the result table's, which has attributes.
  // Giving the result table the same form would end the block before its first record. The echoed
  // text is escaped because it comes from the client.
  html += "</table>\n<table ><tr><td>关键字“" + escapeHtml(text.value_or("")) + "”共找到 " +
          std::to_string(found.size()) + " 本书</td></tr></table>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::Utf8Header);
}

// The site block runs from the first "red" of the page to the first "stv.js": nothing
// before the block may hold those letters. One slist call per site, then a closing
// slist_end so that the last site's piece is not the block's last piece.
Page soShuBook(std::string_view query) {
  const std::optional<int> id = numberQueryValue(query, "id");
  const Book* book = id ? bookById(*id) : nullptr;
  // A missing id, one that is no number and one with no book all end here.
  if (book == nullptr) return notFound();
  std::string html = head(std::string(book->title) + " - 搜书引擎", Encoding::Utf8Header);
  html += "<div class=\"top\"><a href=\"./\">搜书首页</a></div>\n<h1>" + std::string(book->title) +
          "</h1>\n<p>作者：" + std::string(book->author) + "&nbsp;&nbsp;类别：" +
          std::string(book->category) + "</p>\n";
  html += "<div class=\"red\">以下网站收录了《" + std::string(book->title) +
          "》：</div>\n<script type=\"text/javascript\">\n";
  // Book 2 on site 1 becomes a call with 201, the site name, 第四章 故人来信 and 2011-06-18. A book
  // without sites writes none, which leaves slist_end alone in the block.
  for (const int siteId : book->sites) {
    // The ids in a book's site list have to exist in sites(), since the lookup is dereferenced at
    // once.
    const Site& site = *siteById(siteId);
    html += "slist(" + std::to_string(directoryId(*book, site)) + ",'" + std::string(site.name) +
            "','" + latestChapter(*book, site) + "','" + updateDate(*book, site) + "');\n";
  }
  html +=
      "slist_end();\n</script>\n<script type=\"text/javascript\" src=\"stv.js\"></script>\n"
      "</body>\n</html>\n";
  return makePage(std::move(html), Encoding::Utf8Header);
}

// The catalogue address is read from the first "Main" up to the first "</frameset>": from
// "http" to the character before the first ">", so the frame's src ends the tag, quoted.
Page soShuDirectory(std::string_view base, std::string_view query) {
  const std::optional<int> id = numberQueryValue(query, "DirectoryID");
  const Directory dir = id ? directoryById(*id) : Directory{};
  // directoryById sets both pointers or neither, so this check also covers dir.site, and it proves
  // that id holds a value for the use further down.
  if (dir.book == nullptr) return notFound();
  // base has to begin with "http" for the address to be found as described above. Id 201 leads to
  // base followed by /sites/qingyun/book/2/.
  std::string html = "<html>\n<head>\n<title>" + std::string(dir.book->title) + " - " +
                     std::string(dir.site->name) +
                     "</title>\n</head>\n"
                     "<frameset rows=\"40,*\" frameborder=\"0\" border=\"0\">\n"
                     "<frame name=\"Top\" src=\"DirectoryTop.aspx?DirectoryID=" +
                     std::to_string(*id) +
                     "\" scrolling=\"no\" noresize>\n"
                     "<frame name=\"Main\" src=\"" +
                     std::string(base) + siteCataloguePath(dir.site->slug, dir.book->id) +
                     "\">\n</frameset>\n</html>\n";
  return makePage(std::move(html), Encoding::Utf8Header);
}

Page soShuDirectoryTop(std::string_view query) {
  const std::optional<int> id = numberQueryValue(query, "DirectoryID");
  const Directory dir = id ? directoryById(*id) : Directory{};
  // Accepts exactly the ids that soShuDirectory accepts, so both frames of a directory page are
  // found or neither is.
  if (dir.book == nullptr) return notFound();
  // The link targets _top, so it replaces the whole frameset and not just the narrow upper frame
  // it stands in.
  return makePage(head("搜书引擎", Encoding::Utf8Header) + "<a href=\"Book.aspx?id=" +
                      std::to_string(dir.book->id) + "\" target=\"_top\">返回《" +
                      std::string(dir.book->title) + "》</a>&nbsp;&nbsp;正在阅读：" +
                      std::string(dir.site->name) + "\n</body>\n</html>\n",
                  Encoding::Utf8Header);
}

// ---- SoDu --------------------------------------------------------------------------------

Page soDuHome() {
  // The page is GBK, and a browser would send the form in the page's encoding; accept-charset
  // makes it send UTF-8, which is what decodedQueryValue accepts.
  return makePage(head("搜读", Encoding::GbkMeta) +
                      "<h1>搜读</h1>\n<form action=\"searchname.aspx\" method=\"get\" "
                      "accept-charset=\"utf-8\">书名 <input name=\"wd\"> "
                      "<input type=\"submit\" value=\"搜索\"></form>\n</body>\n</html>\n",
                  Encoding::GbkMeta);
}

// One layout serves both ways the tool reads a result page. Split at "<a": piece 1 is the
// "重新搜索" link, then two pieces per book (title link, chapter link), then the two links
// of the last row. Split at "</tr>": five rows before the books, two rows and the table's
// tail after them; in a book row the cells split at ">" are "\n<tr", "<td",
// "&nbsp;&nbsp;&nbsp;<a href=LINK", "TITLE</a", ...
std::string soDuResultTable(std::string_view base, std::string_view echo, std::size_t total,
                            const std::vector<const Book*>& rows) {
  std::string html = "<table width=760 align=center>\n<tr><td colspan=4>关键字：<b>" +
                     escapeHtml(echo) + "</b>&nbsp;&nbsp;共找到 <b>" + std::to_string(total) +
                     "</b> 本相关小说</td></tr>\n";
  // These four rows and the count row above make the five that precede the books. Adding or
  // removing one moves the first book to another piece.
  html +=
      "<tr><td colspan=4><a href=/sodu/>重新搜索</a></td></tr>\n"
      "<tr><td colspan=4 height=6></td></tr>\n"
      "<tr class=head><td>书名</td><td>最新章节</td><td>作者</td><td>更新时间</td></tr>\n"
      "<tr><td colspan=4 class=line></td></tr>\n";
  for (const Book* book : rows) {
    const std::string link = std::string(base) + soDuBookPath(book->id);
    std::string latest = "暂无";
    std::string date = "-";
    // A book without sites keeps the placeholders, because front() must not be called on an empty
    // list. Its row still has the same cells and both links, so the counting holds.
    if (!book->sites.empty()) {
      const Site& site = *siteById(book->sites.front());
      latest = latestChapter(*book, site);
      date = updateDate(*book, site);
    }
    // Both links lead to the same book page. The href values are unquoted, so a link must not
    // contain a blank or ">".
    html += "<tr><td>&nbsp;&nbsp;&nbsp;<a href=" + link + ">" + std::string(book->title) +
            "</a></td><td><a href=" + link + " target=_blank>" + latest + "</a></td><td>" +
            std::string(book->author) + "</td><td>" + date + "</td></tr>\n";
  }
  html +=
      "<tr><td colspan=4 class=line></td></tr>\n"
      "<tr><td colspan=4><a href=/sodu/>返回首页</a>&nbsp;<a href=/sodu/help.html>搜索帮助"
      "</a></td></tr>\n</table>\n";
  return html;
}

// An active link is "<a href="...pageid=N"><font color=blue>下一页</font></a>": the quote and
// the ">" after N leave "pageid=N" in the eight characters that begin ten before "<font".
// An inactive next link is the bare word followed by "</td>".
std::string soDuPageLink(std::string_view rawQuery, int pageId, std::string_view word) {
  // The query is passed on still percent-encoded as it arrived, so the next request decodes it
  // once, like the first. Decoding it here would lose escapes that the value needs.
  return "<a href=\"searchname.aspx?wd=" + escapeForHref(rawQuery) +
         "&how=2&pageid=" + std::to_string(pageId) + "\"><font color=blue>" + std::string(word) +
         "</font></a>";
}

Page soDuSearch(std::string_view base, std::string_view query) {
  // Two forms of the same value are kept: raw goes into the page links, the decoded text into the
  // search and the echo.
  const std::string raw = rawQueryValue(query, "wd").value_or("");
  const std::optional<std::string> text = decodedQueryValue(query, "wd");
  const std::vector<const Book*> found = text ? booksMatching(*text) : std::vector<const Book*>{};
  const bool loop = text && *text == kSoDuLoopQuery;
  const int pageCount =
      std::max(1, static_cast<int>((found.size() + kSoDuPageSize - 1) / kSoDuPageSize));
  const int requested = numberQueryValue(query, "pageid").value_or(1);
  // A page past the end shows the last one: pageid=9 of 3 becomes 3. The loop query has no upper
  // limit, so its page number follows the request.
  const int page = loop ? std::max(1, requested) : std::clamp(requested, 1, pageCount);

  std::vector<const Book*> rows;
  // The loop query shows its first rows on any page. Otherwise page 3 starts at index 8 and, with
  // ten matches, holds the two that are left.
  const std::size_t first = loop ? 0 : static_cast<std::size_t>(page - 1) * kSoDuPageSize;
  for (std::size_t i = first; i < found.size() && i < first + kSoDuPageSize; ++i) {
    rows.push_back(found[i]);
  }

  std::string html = head("搜读 - 小说搜索", Encoding::GbkMeta);
  html +=
      "<div class=top><a href=\"/sodu/\">搜读首页</a> | <a href=\"/sodu/help.html\">帮助</a>"
      "</div>\n<form action=\"searchname.aspx\" method=\"get\" accept-charset=\"utf-8\">书名 "
      "<input name=\"wd\" size=30> <input type=submit value=\"搜索\"></form>\n";
  html += soDuResultTable(base, text.value_or(""), found.size(), rows);

  const std::string prev = page > 1 ? soDuPageLink(raw, page - 1, "上一页") : "上一页";
  std::string next;
  if (loop) {
    // Page 2 thus links to itself as its own next page, which a reader that follows next links has
    // to notice by itself.
    next = soDuPageLink(raw, 2, "下一页");
  } else if (page < pageCount) {
    next = soDuPageLink(raw, page + 1, "下一页");
  } else {
    next = "下一页";
  }
  // The total is left out for the loop query, where the page number can exceed pageCount.
  html += "<p align=center>\n<table class=pager><tr><td>第 " + std::to_string(page) +
          (loop ? std::string() : "/" + std::to_string(pageCount)) + " 页</td><td>" + prev +
          "&nbsp;&nbsp;" + next + "</td></tr></table>\n</p>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::GbkMeta);
}

// A site row: the site's link ends "target=_blank>" in the piece before the one that holds
// the catalogue-link prefix (the go link), whose name sits between "class=tl>" and
// "</a><td class=xt>". Nine other "href=" make a page without sites a short page.
Page soDuBook(std::string_view base, int bookId, int pageNumber) {
  const Book* book = bookById(bookId);
  // The page number is checked against the book's own count, so a continuation page that does not
  // exist is a 404 and not an empty list.
  if (book == nullptr || pageNumber < 1 || pageNumber > soDuPageCount(*book)) return notFound();
  const std::string id = std::to_string(book->id);
  std::string html = head(std::string(book->title) + "最新章节 - 搜读", Encoding::GbkMeta);
  html +=
      "<div class=top><a href=\"/sodu/\">首页</a> | <a href=\"/sodu/top.html\">排行榜</a> | "
      "<a href=\"/sodu/new.html\">最近更新</a> | <a href=\"/sodu/help.html\">帮助</a></div>\n";
  html += "<h1>" + std::string(book->title) +
          "</h1>\n<div class=info>作者：<a href=\"/sodu/author_" + id + ".html\">" +
          std::string(book->author) + "</a></div>\n";
  html += "<table class=list>\n<tr><th>最新章节</th><th>收录网站</th><th>更新时间</th></tr>\n";
  // Site ids can repeat within a page: book 1 has the rows 1, 2, 1, 4, so its first site appears
  // twice and a reader has to drop the second.
  for (const int siteId : soDuRows(*book, pageNumber)) {
    const Site& site = *siteById(siteId);
    // The chapter link leads straight to the site's catalogue, the name link to the same place
    // through soDuGo. The name's cell is left without a closing tag because "</a><td class=xt>" is
    // the text that ends the name; a "</td>" in between would break that match.
    html += "<tr><td class=ch><a href=" + std::string(base) +
            siteCataloguePath(site.slug, book->id) + " target=_blank>" +
            latestChapter(*book, site) + "</a></td><td><a href=" + std::string(base) +
            soDuGoPath(book->id, site.id) + " class=tl>" + std::string(site.name) +
            "</a><td class=xt>" + updateDate(*book, site) + "</td></tr>\n";
  }
  html += "</table>\n";
  // The links come from soDuPageLinks and not from the page count: book 3 has three pages but
  // links to page 3 alone, so its page 2 can be reached by address only.
  if (pageNumber == 1 && !book->soDuPageLinks.empty()) {
    html += "<div class=pager>第1页";
    for (const int linked : book->soDuPageLinks) {
      html += " <a href=mulu_" + id + "_" + std::to_string(linked) + ".html>第" +
              std::to_string(linked) + "页</a>";
    }
    html += "</div>\n";
  } else if (pageNumber > 1) {
    // A continuation page links back to the first page and to no other continuation.
    html += "<div class=pager><a href=mulu_" + id + ".html>第1页</a> 第" +
            std::to_string(pageNumber) + "页</div>\n";
  }
  // The four links here, the four of the top bar and the author's make up the nine that the
  // comment above counts on. Changing their number changes the total by which a page without sites
  // is judged.
  html +=
      "<div class=foot><a href=\"/sodu/about.html\">关于我们</a> | "
      "<a href=\"/sodu/links.html\">友情链接</a> | <a href=\"/sodu/contact.html\">联系方式</a> | "
      "<a href=\"/sodu/\">返回首页</a></div>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::GbkMeta);
}

// "mulu_ID.html", "mulu_ID_2.html", "mulu_ID_3.html"
std::optional<std::pair<int, int>> parseSoDuBookName(std::string_view name) {
  constexpr std::string_view kPrefix = "mulu_";
  constexpr std::string_view kSuffix = ".html";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  int page = 1;
  // For "mulu_3_2.html" the name is "3_2" by now, giving page 2 and book 3. Without an underscore
  // the page stays 1.
  if (const std::size_t us = name.find('_'); us != std::string_view::npos) {
    const std::optional<int> n = parseNumber(name.substr(us + 1));
    // Page 1 has no numbered name, so "_1" is refused. Whether the book has page n is left to
    // soDuBook.
    if (!n || *n < 2) return std::nullopt;
    page = *n;
    name = name.substr(0, us);
  }
  const std::optional<int> id = parseNumber(name);
  if (!id) return std::nullopt;
  return std::pair{*id, page};
}

// "/sodu/go/BOOK_SITE.html" sends the reader on to the site's catalogue page.
Page soDuGo(std::string_view base, std::string_view name) {
  if (!name.ends_with(".html")) return notFound();
  name.remove_suffix(5);
  const std::size_t us = name.find('_');
  if (us == std::string_view::npos) return notFound();
  const std::optional<int> bookId = parseNumber(name.substr(0, us));
  const std::optional<int> siteId = parseNumber(name.substr(us + 1));
  const Book* book = bookId ? bookById(*bookId) : nullptr;
  const Site* site = siteId ? siteById(*siteId) : nullptr;
  // Both pointers are tested before carries uses them. An existing book and site still give a 404
  // when the site does not carry the book, so a redirect leads to a catalogue page that exists.
  if (book == nullptr || site == nullptr || !carries(*book, site->id)) return notFound();
  return redirect(std::string(base) + siteCataloguePath(site->slug, book->id));
}

// ---- carrying sites ----------------------------------------------------------------------

Encoding siteEncoding(const Site& site) {
  // siteCatalogue and siteChapter pass this to head and to makePage, which keeps the declared
  // charset and the bytes in step.
  return site.gbk ? Encoding::GbkMeta : Encoding::Utf8Header;
}

// What real sites put around the text: a banner script and picture from an ad network up
// top, a floating ad box, a pop-under script, a footer of links. The ad host answers the
// requests; content blocking is meant to keep every one of them from going out.
std::string topClutter(std::string_view adBase) {
  const std::string ad(adBase);
  // Loading the page requests the script and the picture; the click address is requested when the
  // banner is followed. All of these paths are answered by renderAd, so a change here needs one
  // there.
  return "<div class=\"ad-banner\" id=\"banner-top\"><script type=\"text/javascript\" src=\"" + ad +
         "/ads/banner.js\"></script><a href=\"" + ad + "/ads/click?slot=top\"><img src=\"" + ad +
         "/ads/banner_728x90.svg\" width=\"728\" height=\"90\" alt=\"广告\"></a></div>\n";
}

std::string bottomClutter(const Site& site, std::string_view adBase) {
  const std::string ad(adBase);
  // Holds another picture and link for renderAd to answer, and the pop-under script last. The
  // footer's links to about, contact and disclaimer pages have no route in render and give its 404
  // page.
  return "<div id=\"floatAd\" class=\"float-ad-box\" style=\"position:fixed;right:12px;"
         "bottom:12px;width:200px;border:1px solid #c00;background:#fff8e0;padding:6px;\">"
         "<a href=\"" +
         ad + "/ads/click?slot=float\"><img src=\"" + ad +
         "/ads/float_200x120.svg\" width=\"200\" height=\"120\" alt=\"\"></a>"
         "<p>限时特惠广告：充值即送书币</p><span class=\"close\">关闭</span></div>\n"
         "<div class=\"footer\"><a href=\"/\">本站首页</a> | <a href=\"/about.html\">关于本站</a>"
         " | <a href=\"/contact.html\">联系方式</a> | <a href=\"/disclaimer.html\">免责声明</a>"
         "<br>Copyright 2011 " +
         std::string(site.name) + " 版权所有</div>\n<script type=\"text/javascript\" src=\"" + ad +
         "/ads/popunder.js\"></script>\n";
}

// What real Chinese novel pages carry besides: analytics scripts and beacons, a union ad
// script that frames its ad server, a portal's ad script, ad scripts of the site's own host
// that write their slots. Named by the hosts and addresses the real ones use; reached only
// through the sample ad host acting as a proxy.
std::string namedTopClutter() {
  // Addresses that begin with two slashes take the scheme of the page and go to the named hosts,
  // where renderNamedAd supplies the answers. The one beginning with a single slash stays on this
  // site's host and is served by slotScript.
  return "<script type=\"text/javascript\" src=\"//hm.baidu.com/hm.js?8d9f3a2c1b\"></script>\n"
         "<script type=\"text/javascript\" "
         "src=\"//s4.cnzz.com/z_stat.php?id=1278012345&web_id=1278012345\"></script>\n"
         "<script type=\"text/javascript\" src=\"//js.users.51.la/21234567.js\"></script>\n"
         "<script async src=\"//www.googletagmanager.com/gtag/js?id=G-NOVEL123\"></script>\n"
         "<script src=\"//g.alicdn.com/alilog/mlog/aplus_v2.js\"></script>\n"
         "<div id=\"ggtop_slot\"><script type=\"text/javascript\" "
         "src=\"/js/ggtop.js\"></script></div>\n"
         "<div class=\"union-top\"><script type=\"text/javascript\" "
         "src=\"//cpro.baidustatic.com/cpro/ui/c.js\"></script></div>\n"
         "<script async "
         "src=\"//pagead2.googlesyndication.com/pagead/js/"
         "adsbygoogle.js?client=ca-pub-3141592653589793\"></script>\n"
         "<ins class=\"adsbygoogle\" style=\"display:block\" data-ad-slot=\"1234567890\"></ins>\n";
}

std::string namedBottomClutter() {
  // As at the top, one script comes from the site's own host and the rest from named hosts. The
  // picture is a beacon, which renderNamedAd answers by its .gif ending.
  return "<script type=\"text/javascript\" src=\"//dup.baidustatic.com/js/ds.js\"></script>\n"
         "<script type=\"text/javascript\" "
         "src=\"//d1.sina.com.cn/litong/zhitou/sinaads/release/sinaads.js\"></script>\n"
         "<img src=\"//beacon.sina.com.cn/a.gif?noScript\" width=\"1\" height=\"1\" alt=\"\">\n"
         "<script type=\"text/javascript\" src=\"//cdn.tanx.com/t/tanxssp.js\"></script>\n"
         "<script type=\"text/javascript\" "
         "src=\"//qzs.gdtimg.com/union/res/union_sdk/page/unjs/unjs.js\"></script>\n"
         "<script type=\"text/javascript\" src=\"//static.mediav.com/js/mvf_g2.js\"></script>\n"
         "<script type=\"text/javascript\" src=\"//zz.bdstatic.com/linksubmit/push.js\"></script>\n"
         "<div id=\"gg_slot\"><script type=\"text/javascript\" src=\"/js/gg.js\"></script></div>\n";
}

// A slot the page's own inline script writes among the chapter's paragraphs: no request to
// stop, only a box to hide.
constexpr char kInlineSlot[] =
    "<script type=\"text/javascript\">document.write('<div id=\"ad_read_bottom\" "
    "class=\"readad\">推广：看小说送会员，点击领取</div>');</script>\n";

Page siteCatalogue(const Site& site, const Book& book, std::string_view adBase, bool named) {
  std::string html = head(std::string(book.title) + "最新章节列表 - " + std::string(site.name),
                          siteEncoding(site));
  html += "<div class=\"header\"><b>" + std::string(site.name) + "</b></div>\n";
  html += topClutter(adBase);
  if (named) html += namedTopClutter();
  html += "<h1>" + std::string(book.title) + "</h1>\n<p>作者：" + std::string(book.author) +
          "&nbsp;&nbsp;类别：" + std::string(book.category) + "</p>\n<ul class=\"chapters\">\n";
  for (int n = 1; n <= chapterCount(book, site); ++n) {
    // The links are relative, so they need a catalogue address that ends in a slash; sitePage
    // redirects requests that lack it.
    html += "<li><a href=\"" + std::to_string(n) + ".html\">" + std::string(chapterName(n)) +
            "</a></li>\n";
  }
  html += "</ul>\n" + bottomClutter(site, adBase);
  if (named) html += namedBottomClutter();
  html += "</body>\n</html>\n";
  return makePage(std::move(html), siteEncoding(site));
}

Page siteChapter(const Site& site, const Book& book, int number, std::string_view adBase,
                 bool named) {
  // The number must lie between 1 and this site's chapter count, which sitePage has checked;
  // outside the six names the title would be empty.
  const std::string chapter(chapterName(number));
  std::string html =
      head(chapter + " - " + std::string(book.title) + " - " + std::string(site.name),
           siteEncoding(site));
  html += "<div class=\"header\"><b>" + std::string(site.name) + "</b></div>\n";
  html += topClutter(adBase);
  if (named) html += namedTopClutter();
  html +=
      "<div id=\"content\">\n<h1>" + std::string(book.title) + "</h1>\n<h2>" + chapter + "</h2>\n";
  html += "<p>　　夜色渐深，山风穿过竹林，远处传来几声钟响。《" + std::string(book.title) +
          "》的故事，便从这一夜说起。</p>\n";
  html +=
      "<p>　　灯下的人放下手中的信，望向窗外的雨。雨声细密，像是有人在低声讲一个很长的故事。</p>\n";
  html += "<p>　　他知道，天亮以后，一切都会不同。</p>\n";
  // Stands inside the content block between the last paragraph and the links, so hiding the block
  // around it would hide the chapter too.
  if (named) html += kInlineSlot;
  html += "<p>";
  // The first chapter has no previous link and the last no next link, where the novel site points
  // both at its catalogue. Book 1 on site 1 has six chapters, so page 6 ends with the catalogue
  // link.
  if (number > 1) html += "<a href=\"" + std::to_string(number - 1) + ".html\">上一章</a> ";
  html += "<a href=\"./\">目录</a>";
  if (number < chapterCount(book, site)) {
    html += " <a href=\"" + std::to_string(number + 1) + ".html\">下一章</a>";
  }
  html += "</p>\n</div>\n" + bottomClutter(site, adBase);
  if (named) html += namedBottomClutter();
  html += "</body>\n</html>\n";
  return makePage(std::move(html), siteEncoding(site));
}

// "/sites/SLUG/book/ID/" and "/sites/SLUG/book/ID/N.html"
Page sitePage(std::string_view rest, std::string_view adBase, bool named) {
  const std::size_t slash = rest.find('/');
  // A site name without anything after it is refused here, before the slash position is used to
  // cut the path.
  if (slash == std::string_view::npos) return notFound();
  const Site* site = siteBySlug(rest.substr(0, slash));
  rest.remove_prefix(slash + 1);
  if (site == nullptr || !rest.starts_with("book/")) return notFound();
  rest.remove_prefix(5);
  const std::size_t idEnd = rest.find('/');
  // For "qingyun/book/2/3.html" the rest is "2/3.html" here, giving book 2. Without a slash the
  // whole rest is taken as the id.
  const std::optional<int> bookId = parseNumber(rest.substr(0, idEnd));
  const Book* book = bookId ? bookById(*bookId) : nullptr;
  if (book == nullptr || !carries(*book, site->id)) return notFound();
  if (idEnd == std::string_view::npos) {
    // The missing slash is added by a redirect and not by rendering at once: under ".../book/2" a
    // browser would resolve "3.html" to ".../book/3.html". This comes after the book checks, so an
    // unknown book gets a 404 instead.
    return redirect(siteCataloguePath(site->slug, book->id));
  }
  rest.remove_prefix(idEnd + 1);
  if (rest.empty() || rest == "index.html") return siteCatalogue(*site, *book, adBase, named);
  if (!rest.ends_with(".html")) return notFound();
  rest.remove_suffix(5);
  const std::optional<int> number = parseNumber(rest);
  // The limit depends on the pair of book and site, so chapter 5 of book 2 is a 404 on site 1,
  // which has four.
  if (!number || *number < 1 || *number > chapterCount(*book, *site)) return notFound();
  return siteChapter(*site, *book, *number, adBase, named);
}

// ---- pop-up ------------------------------------------------------------------------------

Page popupOpener(std::string_view base) {
  // The window is opened on load, without a click, which is the case pop-up blocking is meant to
  // stop.
  std::string html =
      "<html>\n<head>\n<title>弹窗测试</title>\n<script type=\"text/javascript\">\n"
      "window.onload = function () { window.open(\"" +
      std::string(base) +
      "/popup/ad.html\"); };\n</script>\n</head>\n<body>\n"
      "<p>本页载入后会打开一个广告窗口。</p>\n</body>\n</html>\n";
  return makePage(std::move(html), Encoding::Utf8Header);
}

Page popupAd() {
  return makePage(head("广告", Encoding::Utf8Header) + "<p>广告位招租</p>\n</body>\n</html>\n",
                  Encoding::Utf8Header);
}

// The site's own ad scripts: each writes its slot where it stands.
Page slotScript(bool top) {
  Page page;
  page.charset = "UTF-8";
  page.contentType = "application/javascript; charset=utf-8";
  // The two slots differ in id but share the class gg_box. The script writes with document.write,
  // so the slot lands at the script tag and both tags must load synchronously.
  page.body = top ? "document.write('<div id=\"ggtop\" class=\"gg_box\">本站广告：传奇私服，"
                    "一刀九九九</div>');\n"
                  : "document.write('<div id=\"gg_bottom\" class=\"gg_box\">本站广告：网页游戏，"
                    "注册就送</div>');\n";
  return page;
}

}  // namespace

// The first page carries no number, in keeping with parseSoDuBookName, which refuses "_1". Book 3
// gives mulu_3.html, its second page mulu_3_2.html.
std::string soDuBookPath(int bookId, int page) {
  std::string path = "/sodu/mulu_" + std::to_string(bookId);
  if (page > 1) path += "_" + std::to_string(page);
  return path + ".html";
}

std::string siteCataloguePath(std::string_view slug, int bookId) {
  // The closing slash matters: the chapter links on the page are relative to it.
  return "/sites/" + std::string(slug) + "/book/" + std::to_string(bookId) + "/";
}

// Picks the page for a request. base goes into the addresses that have to be absolute, and the
// query is handed on unchanged because its values keep their letter case. The literals compared
// here must be lower case, since the path is lowered first. A path that no route takes ends in
// notFound.
Page render(std::string_view base, std::string_view path, std::string_view query,
            std::string_view adBase, bool namedAdHosts) {
  // The sites' server, like the one they imitate, ignores the letter case of paths.
  const std::string p = asciiLower(path);
  const std::string_view v = p;
  if (v == "/" || v == "/index.html") return rootIndex();

  if (v == "/portal" || v == "/portal/") return portalHome();
  if (v == "/portal/book/topdetail.aspx") return portalTopList();

  if (v == "/soshu" || v == "/soshu/") return soShuHome();
  if (v == "/soshu/search.aspx") return soShuSearch(query);
  if (v == "/soshu/book.aspx") return soShuBook(query);
  if (v == "/soshu/readdirectory.aspx") return soShuDirectory(base, query);
  if (v == "/soshu/directorytop.aspx") return soShuDirectoryTop(query);

  if (v == "/sodu" || v == "/sodu/") return soDuHome();
  if (v == "/sodu/searchname.aspx") return soDuSearch(base, query);
  // Has to stand before the general /sodu/ test, which would otherwise take these paths and answer
  // them with a 404.
  if (v.starts_with("/sodu/go/")) return soDuGo(base, v.substr(9));
  if (v.starts_with("/sodu/")) {
    // The file name alone decides the book and the page; other names below /sodu/, such as the
    // help page that several pages link to, get the 404.
    if (const auto book = parseSoDuBookName(v.substr(6))) {
      return soDuBook(base, book->first, book->second);
    }
    return notFound();
  }

  if (v.starts_with("/novel/")) return renderNovel(v.substr(7));
  if (v.starts_with("/sites/")) {
    // Without an ad host the ads are addressed to this server's own base, so the page's addresses
    // remain absolute.
    return sitePage(v.substr(7), adBase.empty() ? base : adBase, namedAdHosts);
  }
  // The first entry of kSlotScripts is the top slot and the second the bottom one; swapping them
  // would swap the two texts.
  if (v == kSlotScripts[0] || v == kSlotScripts[1]) return slotScript(v == kSlotScripts[0]);

  if (v == "/popup/open.html") return popupOpener(base);
  if (v == "/popup/ad.html") return popupAd();
  return notFound();
}

// Answers for the ad host. Unlike render it compares the path as given, without lowering it. The
// ids in the click addresses are part of the query and make no difference here.
Page renderAd(std::string_view adBase, std::string_view path) {
  const std::string ad(adBase);
  Page page;
  page.charset = "UTF-8";
  if (path == "/ads/banner.js") {
    page.contentType = "application/javascript; charset=utf-8";
    page.body = "document.write('<div class=\"ad-banner\"><a href=\"" + ad +
                "/ads/click?slot=script\">热门手游广告：今日开服，登录即送VIP</a></div>');\n";
  } else if (path == "/ads/popunder.js") {
    // A click on the page, not on one of its links, opens an ad window behind it.
    page.contentType = "application/javascript; charset=utf-8";
    // The flag is set before the window is opened, so the page tries once per load, even when the
    // window is blocked and w is null. Clicks on a link or on something inside one are passed over
    // and do not use up that try.
    page.body =
        "(function () {\n  var done = false;\n"
        "  document.addEventListener('click', function (e) {\n"
        "    if (done || (e.target.closest && e.target.closest('a'))) return;\n"
        "    done = true;\n    var w = window.open('" +
        ad + "/ads/pop.html');\n    if (w) { w.blur(); window.focus(); }\n  });\n})();\n";
  } else if (path.starts_with("/ads/") && path.ends_with(".svg")) {
    page.contentType = "image/svg+xml";
    page.body =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"728\" height=\"90\">"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffcc00\"/>"
        "<text x=\"20\" y=\"55\" font-size=\"32\" fill=\"#c00\">AD</text></svg>\n";
  } else if (path == "/ads/pop.html" || path == "/ads/click") {
    page.contentType = "text/html; charset=utf-8";
    page.body = head("广告", Encoding::Utf8Header) +
                "<p>广告联盟：点击下载，立即领取大礼包</p>\n</body>\n</html>\n";
  } else {
    // Replaces the whole page, so status, type and charset become those of the 404 page too.
    page = notFound();
  }
  return page;
}

Page renderNamedAd(std::string_view host, std::string_view path) {
  Page page;
  page.charset = "UTF-8";
  // Script is the default answer; the branches for pictures and frames set their own type.
  page.contentType = "application/javascript; charset=utf-8";
  // Most branches compare host and path together, so the same path on another host falls through
  // to the last one.
  const std::string where = std::string(host) + std::string(path);
  if (where == "cpro.baidustatic.com/cpro/ui/c.js") {
    // The frame this script writes points to a further ad host, answered by a branch below.
    // Stopping the script therefore also stops the frame's request.
    page.body =
        "document.write('<iframe src=\"//pos.baidu.com/s?hei=250&wid=300&di=u3456789&ltu=' + "
        "encodeURIComponent(location.href) + '\" width=\"300\" height=\"250\" "
        "frameborder=\"0\"></iframe>');\n";
  } else if (where == "hm.baidu.com/hm.js") {
    // Requests a beacon picture with a random number that keeps it out of the cache; the .gif
    // branch answers it.
    page.body =
        "(new Image()).src = '//hm.baidu.com/hm.gif?si=8d9f3a2c1b&rnd=' + "
        "Math.floor(Math.random() * 1e9);\n";
  } else if (where == "s4.cnzz.com/z_stat.php") {
    // Writes a second script tag, whose address has no branch of its own and gets the comment-only
    // script at the end.
    page.body =
        "document.write('<script src=\"//c.cnzz.com/core.php?web_id=1278012345&t=z\"></scr' + "
        "'ipt>');\n";
  } else if (where == "d1.sina.com.cn/litong/zhitou/sinaads/release/sinaads.js") {
    page.body = "document.write('<div class=\"sinaads\">新浪广告：新车上市，限时优惠</div>');\n";
  } else if (path.ends_with(".gif")) {
    // A 1x1 transparent GIF, as beacons answer.
    static constexpr unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    page.contentType = "image/gif";
    // The length is passed because the array contains zero bytes, at which a plain string copy
    // would stop.
    page.body.assign(reinterpret_cast<const char*>(gif), sizeof gif);
  } else if (where.starts_with("pos.baidu.com/")) {
    page.contentType = "text/html; charset=utf-8";
    page.body =
        head("广告", Encoding::Utf8Header) + "<p>百度联盟广告：网页游戏</p>\n</body>\n</html>\n";
  } else {
    // A script that is a single comment: it loads without error and does nothing, and its text
    // tells which address was requested.
    page.body = "/* " + where + " */\n";
  }
  return page;
}

std::u16string bodyText(const Page& page) {
  // Goes by the charset kept in the Page and not by contentType, which does not name one for every
  // GBK page. A UTF-8 body needs no conversion first.
  if (page.charset == "UTF-8") return ModPub::FromUtf8(page.body);
  gsize written = 0;
  GCharPtr utf8(g_convert(page.body.data(), static_cast<gssize>(page.body.size()), "UTF-8",
                          page.charset.c_str(), nullptr, &written, nullptr),
                &g_free);
  // The decoding has no fallback character, so bytes that are invalid in the recorded charset
  // raise an error here instead of slipping into the text.
  if (!utf8) throw std::runtime_error("sample page body not decodable as " + page.charset);
  return ModPub::FromUtf8(std::string_view(utf8.get(), written));
}

}  // namespace sample

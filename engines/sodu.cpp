#include "engines/sodu.h"

#include <set>
#include <string_view>

#include "engines/common.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

namespace {

// The area both modes read, between the search echo and the pager.
std::u16string ResultArea(std::u16string_view page) {
  return CutBetween(page, u"关键字", u"<p align=center>");
}

}  // namespace

void GetBookName_SoDu(EngineWindow& w) {
  ListTarget& list1 = w.titleList();
  list1.clear();
  const std::u16string searchUrl =
      endpoints().SoDuSearchBase + u"/searchname.aspx?wd=" + UrlEncode(w.searchText());
  std::u16string page = w.fetchPage(searchUrl);

  if (!Contains(page, u"下一页</font>")) {
    ListSoDuSinglePage(list1, page);
    return;
  }

  // A service whose pager loops back, or never ends, must not keep the search running.
  std::set<std::u16string> fetched{searchUrl};
  int pagesFetched = 1;
  while (SoDuPageContinues(page)) {
    const std::u16string next = searchUrl + u"&how=2&pageid=" + SoDuNextPageId(page);
    ListSoDuPagingRows(list1, page);
    // The page in hand is listed as usual; only the following stops.
    if (pagesFetched >= kSoDuMaxPages || !fetched.insert(next).second) break;
    page = w.fetchPage(next);
    ++pagesFetched;
  }
}

void ListSoDuSinglePage(ListTarget& list1, std::u16string_view page) {
  const auto pieces = Split(ResultArea(page), u"<a");
  const long u = LastIndex(pieces);
  // Each book has two anchors; the first two pieces and the last two are the pager's.
  for (long i = 2; i <= u - 2; i += 2) {
    const std::u16string linkText = CutBetween(Piece(pieces, i), u"href", u"/a>");
    const std::u16string link = slice(CutBetween(linkText, u"=", u">"), 2);
    const std::u16string title = slice(CutBetween(linkText, u">", u"<"), 2);
    list1.addItem(title + u"\t" + link);
  }
}

bool SoDuPageContinues(std::u16string_view page) {
  return !Contains(page, u"下一页</td>") && Contains(page, u"下一页</font>");
}

std::u16string SoDuNextPageId(std::u16string_view page) {
  const auto p = static_cast<long>(positionOf(page, u"<font color=blue>下一页</font></a>"));
  // The id ends three characters before the link text ("id" + quote + ">").
  const std::u16string idText = slice(page, p - 10, 8);
  return Piece(Split(idText, u"=", Compare::Exact), 1);
}

void ListSoDuPagingRows(ListTarget& list1, std::u16string_view page) {
  const auto rows = Split(ResultArea(page), u"</tr>");
  const long u = LastIndex(rows);
  // Rows 0 to 4 are headings, the last three the footer.
  for (long r = 5; r <= u - 3; ++r) {
    const auto cells = Split(Piece(rows, r), u">");
    const std::u16string& linkCell = Piece(cells, 2);  // "&nbsp;&nbsp;&nbsp;<a href=" + link
    const std::u16string link = takeRight(linkCell, lengthOf(linkCell) - 26);
    const std::u16string& titleCell = Piece(cells, 3);  // title + "</a"
    const std::u16string title = takeLeft(titleCell, lengthOf(titleCell) - 3);
    list1.addItem(title + u"\t" + link);
  }
}

void BNameClick_SoDu(EngineWindow& w) {
  w.siteList().clear();
  const std::u16string bookLink = StartLookup(w);

  GetBName_SoDu(w, bookLink);

  // The book page names the continuation pages it has; both are looked for on it.
  const std::u16string firstPage = w.fetchPage(bookLink);
  for (const std::u16string_view suffix : {u"_2.htm", u"_3.htm"}) {
    const std::u16string continuation = ReplaceAll(bookLink, u".htm", suffix);
    const std::u16string key = CutBetween(continuation, u"mulu", u"html");
    if (Contains(firstPage, key)) GetBName_SoDu(w, continuation);
  }
  w.setProgressPanelVisible(false);
}

bool ScanSoDuBookPage(ListTarget& list2, std::u16string_view page, std::u16string_view prefix) {
  const auto pieces = Split(page, u"href=");
  const long u = LastIndex(pieces);
  if (u < 10) return false;
  // A marked piece holds the site's name; its link stands in the piece before.
  for (long i = 1; i <= u - 1; ++i) {
    const std::u16string& piece = Piece(pieces, i);
    if (!Contains(piece, prefix)) continue;
    const std::u16string link =
        Trim(CutBetween(Piece(pieces, i - 1), u"http://", u"target=_blank>"));
    const std::u16string name =
        slice(Trim(CutBetween(piece, u"class=tl>", u"</a><td class=xt>")), 10);

    bool listed = false;
    for (int k = 0; k < list2.count() && !listed; ++k) {
      listed = Contains(list2.item(k), name);
    }
    if (!listed) list2.addItem(name + u"\t" + link);
  }
  return true;
}

void GetBName_SoDu(EngineWindow& w, std::u16string BUrl) {
  const std::u16string page = w.fetchPage(BUrl);
  if (!ScanSoDuBookPage(w.siteList(), page, endpoints().SoDuCatalogueLinkPrefix)) {
    // A short page is no failure: the lookup goes on with the continuation pages.
    w.setProgressPanelVisible(false);
    w.showInfo(kNoSiteMessage, w.mainCaption());
  }
}

void LoadWed_SoDu(EngineWindow& w) {
  const auto fields = Split(w.siteList().selectedText(), u"\t", Compare::Exact);
  if (fields.size() < 2) return;  // no site chosen: nothing to open
  const std::u16string siteName = Trim(Piece(fields, 0));
  const std::u16string siteLink = Trim(Piece(fields, 1));
  if (!IsWebAddress(siteLink)) return;

  w.setProgressCaption(u"正在载入<" + siteName + u">的小说《" + w.bookName() + u"》");
  w.setProgressPanelVisible(true);
  w.pumpEvents();
  // The panel stays up; the pane hides it when the page has loaded.
  w.navigatePane(siteLink);
  w.pumpEvents();
}

}  // namespace engines

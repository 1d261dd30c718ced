// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/sodu.h"

#include <set>
#include <string_view>

#include "engines/common.h"
#include "engines/site_dedup.h"
#include "engines/steps.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

namespace {

constexpr PageSteps kResultPage{kSoDuEngine, u"搜索结果页"};

// The area both modes read, between the search echo and the pager.
std::u16string ResultArea(std::u16string_view page) {
  return kResultPage.cut(u"搜索结果区", page, u"关键字", u"<p align=center>");
}

}  // namespace

void GetBookName_SoDu(EngineWindow& w) {
  ListTarget& list1 = w.titleList();
  list1.clear();
  const std::u16string searchUrl =
      endpoints().SoDuSearchBase + u"/searchname.aspx?wd=" + UrlEncode(w.searchText());
  std::u16string pageUrl = searchUrl;
  std::u16string page = w.fetchPage(pageUrl);

  if (!Contains(page, u"下一页</font>")) {
    AddEntries(list1, ParseSoDuSinglePage(page), pageUrl);
    return;
  }

  // A service whose pager loops back, or never ends, must not keep the search running.
  std::set<std::u16string> fetched{searchUrl};
  int pagesFetched = 1;
  while (SoDuPageContinues(page)) {
    const std::u16string next =
        searchUrl + u"&how=2&pageid=" + WithPageUrl(pageUrl, [&] { return SoDuNextPageId(page); });
    AddEntries(list1, ParseSoDuPagingRows(page), pageUrl);
    // The page in hand is listed as usual; only the following stops.
    if (pagesFetched >= kSoDuMaxPages || !fetched.insert(next).second) break;
    pageUrl = next;
    page = w.fetchPage(pageUrl);
    ++pagesFetched;
  }
}

Parsed ParseSoDuSinglePage(std::u16string_view page) {
  const PageSteps& at = kResultPage;
  return CollectEntries([&](std::vector<std::u16string>& entries) {
    const Pieces pieces = at.split(u"书名链接", ResultArea(page), u"<a");
    const long u = pieces.last();
    // Each book has two anchors; the first two pieces and the last two are the pager's.
    for (long i = 2; i <= u - 2; i += 2) {
      const std::u16string linkText = at.cut(u"书名链接", pieces[i], u"href", u"/a>");
      const std::u16string link =
          at.slice(u"书页地址", at.cut(u"书页地址", linkText, u"=", u">"), 2);
      const std::u16string title = at.slice(u"书名", at.cut(u"书名", linkText, u">", u"<"), 2);
      entries.push_back(title + u"\t" + link);
    }
  });
}

bool SoDuPageContinues(std::u16string_view page) {
  return !Contains(page, u"下一页</td>") && Contains(page, u"下一页</font>");
}

std::u16string SoDuNextPageId(std::u16string_view page) {
  const PageSteps& at = kResultPage;
  constexpr std::u16string_view kNextLink = u"<font color=blue>下一页</font></a>";
  const auto p = static_cast<long>(positionOf(page, kNextLink));
  if (p == 0) {
    throw at.failure(u"下一页链接", LayoutFault::MissingMarker, kNextLink,
                     "active next-page link missing");
  }
  // The id ends three characters before the link text ("id" + quote + ">").
  const std::u16string idText = at.slice(u"下一页链接", page, p - 10, 8);
  return at.split(u"下一页页码", idText, u"=", Compare::Exact)[1];
}

Parsed ParseSoDuPagingRows(std::u16string_view page) {
  const PageSteps& at = kResultPage;
  return CollectEntries([&](std::vector<std::u16string>& entries) {
    const Pieces rows = at.split(u"结果行", ResultArea(page), u"</tr>");
    const long u = rows.last();
    // Rows 0 to 4 are headings, the last three the footer.
    for (long r = 5; r <= u - 3; ++r) {
      const Pieces cells = at.split(u"结果行", rows[r], u">");
      const std::u16string& linkCell = cells[2];  // "&nbsp;&nbsp;&nbsp;<a href=" + link
      const std::u16string link = at.takeRight(u"书页地址", linkCell, lengthOf(linkCell) - 26);
      const std::u16string& titleCell = cells[3];  // title + "</a"
      const std::u16string title = at.takeLeft(u"书名", titleCell, lengthOf(titleCell) - 3);
      entries.push_back(title + u"\t" + link);
    }
  });
}

void BNameClick_SoDu(EngineWindow& w) {
  const std::u16string bookLink = StartLookup(w);  // empties the site list

  GetBName_SoDu(w, bookLink);

  // The book page names the continuation pages it has; both are looked for on it.
  const std::u16string firstPage = w.fetchPage(bookLink);
  const PageSteps at{kSoDuEngine, u"书页"};
  for (const std::u16string_view suffix : {u"_2.htm", u"_3.htm"}) {
    const std::u16string continuation = ReplaceAll(bookLink, u".htm", suffix);
    const std::u16string key =
        WithPageUrl(bookLink, [&] { return at.cut(u"续页地址", continuation, u"mulu", u"html"); });
    if (Contains(firstPage, key)) GetBName_SoDu(w, continuation, u"续页");
  }
  w.setProgressPanelVisible(false);
}

SitesParsed ParseSoDuSites(std::u16string_view page, std::u16string_view prefix,
                           const std::vector<std::u16string>& listed,
                           std::u16string_view pageName) {
  const PageSteps at{kSoDuEngine, pageName};
  SitesParsed result;
  std::vector<FoundSite> found;
  result.sites = CollectEntries([&](std::vector<std::u16string>&) {
    const Pieces pieces = at.split(u"收录网站列表", page, u"href=");
    const long u = pieces.last();
    if (u < 10) {
      result.carriesNone = true;
      return;
    }
    // A marked piece holds the site's name; its link stands in the piece before.
    for (long i = 1; i <= u - 1; ++i) {
      const std::u16string& piece = pieces[i];
      if (!Contains(piece, prefix)) continue;
      const std::u16string link =
          Trim(at.cut(u"网站地址", pieces[i - 1], u"http://", u"target=_blank>"));
      std::u16string name = at.slice(
          u"网站名", Trim(at.cut(u"网站名", piece, u"class=tl>", u"</a><td class=xt>")), 10);
      std::u16string entry = name + u"\t" + link;
      found.push_back({std::move(name), std::move(entry)});
    }
  });
  // The sites found before a failure go through the duplicate test as well.
  result.sites.entries = KeepUnlistedSites(listed, std::move(found));
  return result;
}

void GetBName_SoDu(EngineWindow& w, std::u16string BUrl, std::u16string_view pageName) {
  const std::u16string page = w.fetchPage(BUrl);
  ListTarget& list2 = w.siteList();
  // List2 is read after the fetch: a command run during the wait may have changed it.
  std::vector<std::u16string> listed;
  listed.reserve(static_cast<std::size_t>(list2.count()));
  for (int k = 0; k < list2.count(); ++k) listed.push_back(list2.item(k));
  SitesParsed parsed = ParseSoDuSites(page, endpoints().SoDuCatalogueLinkPrefix, listed, pageName);
  if (parsed.carriesNone) {
    // A short page is no failure: the lookup goes on with the continuation pages.
    w.setProgressPanelVisible(false);
    w.showInfo(kNoSiteMessage, w.mainCaption());
    return;
  }
  AddEntries(list2, std::move(parsed.sites), BUrl);
}

void LoadWed_SoDu(EngineWindow& w) {
  const auto fields = Split(w.siteList().selectedText(), u"\t", Compare::Exact);
  if (fields.size() < 2) return;  // no site chosen: nothing to open
  const std::u16string siteName = Trim(Piece(fields, 0));
  const std::u16string siteLink = Trim(Piece(fields, 1));
  if (!IsWebAddress(siteLink)) return;

  // The pane starts loading first, and the page travels while the panel paints. The panel
  // stays up; the pane hides it when the page has loaded.
  w.navigatePane(siteLink);
  w.setProgressCaption(u"正在载入<" + siteName + u">的小说《" + w.bookName() + u"》");
  w.setProgressPanelVisible(true);
  w.pumpEvents();
}

}  // namespace engines

// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/soshu.h"

#include <string_view>

#include "engines/common.h"
#include "engines/steps.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

void GetBNameSoShu(EngineWindow& w) {
  const std::u16string url =
      endpoints().SoShuBase + u"Search.aspx?BookName=" + UrlEncode(w.searchText());
  // The request goes out first and travels while the panel paints; the page is read after.
  w.startFetch(url);
  w.setWaitPanelVisible(true);
  w.pumpEvents();
  const std::u16string page = w.fetchPage(url);
  if (positionOf(page, u"没有找到类似的书") > 0) {
    w.setWaitPanelVisible(false);
    w.showInfo(u"没有找到类似的书！", u"Talvenor");
    return;
  }
  AddEntries(w.titleList(), GetBookName_SoShu(page, u"书名：", u"<table >"), url);
  w.setWaitPanelVisible(false);
}

Parsed GetBookName_SoShu(std::u16string_view ResText, std::u16string_view StrStart,
                         std::u16string_view StrEnd) {
  const PageSteps at{kSoShuEngine, u"搜索结果页"};
  return CollectEntries([&](std::vector<std::u16string>& entries) {
    const std::u16string block = at.cut(u"搜索结果区", ResText, StrStart, StrEnd);
    // Piece 0 is the first record too: the block begins with "书名：".
    const Pieces records = at.split(u"书名记录", block, u">书");
    for (long i = 0; i <= records.last(); ++i) {
      const std::u16string record = at.cut(u"书名记录", records[i], u"名：<a", u"作者");
      // "<a href=" and one quote in front, one quote behind, whatever they are.
      const std::u16string anchor = at.cut(u"书页链接", record, u"<a href=", u">");
      const std::u16string link = Trim(at.slice(u"书页链接", anchor, 10, lengthOf(anchor) - 10));
      const std::u16string text = at.cut(u"书名", record, u">", u"</a>");
      const std::u16string title = Trim(at.slice(u"书名", text, 2, lengthOf(text) - 1));
      entries.push_back(title + u"\t" + link);
    }
  });
}

void BNameClick_SoShu(EngineWindow& w) {
  const std::u16string link = StartLookup(w, endpoints().SoShuBase);

  const std::u16string url = endpoints().SoShuBase + link;
  const std::u16string page = w.fetchPage(url);
  SitesParsed parsed = ParseSoShuSites(page);
  if (parsed.carriesNone) {
    w.setProgressPanelVisible(false);
    w.showInfo(kNoSiteMessage, w.mainCaption());
    return;
  }
  AddEntries(w.siteList(), std::move(parsed.sites), url);
  w.setProgressPanelVisible(false);
}

SitesParsed ParseSoShuSites(std::u16string_view page) {
  const PageSteps at{kSoShuEngine, u"书页"};
  SitesParsed result;
  result.sites = CollectEntries([&](std::vector<std::u16string>& entries) {
    const std::u16string block = at.cut(u"收录网站区", page, u"red", u"stv.js");
    const Pieces sites = at.split(u"收录网站列表", block, u"slist");
    const long last = sites.last();
    // Only the pieces between two "slist" describe a site; with three pieces the page
    // counts as carrying none.
    if (last <= 2) {
      result.carriesNone = true;
      return;
    }
    for (long i = 1; i <= last - 1; ++i) {
      const Pieces fields = at.split(u"收录网站记录", sites[i], u",");
      const std::u16string& quotedName = fields[1];
      const std::u16string name = at.slice(u"网站名", quotedName, 2, lengthOf(quotedName) - 2);
      const std::u16string id = at.slice(u"目录编号", fields[0], 2);
      entries.push_back(name + u"\t" + id);
    }
  });
  return result;
}

void LoadWed_SoShu(EngineWindow& w) {
  const auto fields = Split(w.siteList().selectedText(), u"\t", Compare::Exact);
  if (fields.size() < 2) return;  // no site chosen: nothing to open
  w.webName() = Trim(Piece(fields, 0));
  const std::u16string id = Trim(Piece(fields, 1));

  const std::u16string url = endpoints().SoShuBase + u"ReadDirectory.aspx?DirectoryID=" + id;
  w.startFetch(url);
  w.setProgressCaption(u"正在载入<" + w.webName() + u">的小说《" + w.bookName() + u"》");
  w.setProgressPanelVisible(true);
  w.pumpEvents();
  const std::u16string page = w.fetchPage(url);
  const std::u16string address = WithPageUrl(url, [&] { return SoShuCatalogueAddress(page); });
  // The panel stays up; the pane hides it when the page has loaded.
  w.navigatePane(address);
}

std::u16string SoShuCatalogueAddress(std::u16string_view directoryPage) {
  const PageSteps at{kSoShuEngine, u"目录页"};
  const std::u16string frames = at.cut(u"目录框架", directoryPage, u"Main", u"</frameset>");
  // The first ">" of the frames closes the frame tag; the character before it (a quote,
  // or the address's own last character) goes.
  const std::u16string cut = at.cut(u"目录地址", frames, u"http", u">");
  std::u16string address = at.takeLeft(u"目录地址", cut, lengthOf(cut) - 1);
  if (!IsWebAddress(address)) {
    throw at.failure(u"目录地址", LayoutFault::NotWebAddress, address,
                     "catalogue address is not an http or https URL: " + ToUtf8(address));
  }
  return address;
}

}  // namespace engines

#include "engines/soshu.h"

#include <string_view>

#include "engines/common.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

void GetBNameSoShu(EngineWindow& w) {
  w.setWaitPanelVisible(true);
  w.pumpEvents();  // let the panel paint before the fetch

  const std::u16string page =
      w.fetchPage(endpoints().SoShuBase + u"Search.aspx?BookName=" + UrlEncode(w.searchText()));
  if (positionOf(page, u"没有找到类似的书") > 0) {
    w.setWaitPanelVisible(false);
    w.showInfo(u"没有找到类似的书！", u"Talvenor");
    return;
  }
  GetBookName_SoShu(w.titleList(), page, u"书名：", u"<table >");
  w.setWaitPanelVisible(false);
}

void GetBookName_SoShu(ListTarget& list1, std::u16string ResText, std::u16string StrStart,
                       std::u16string StrEnd) {
  const std::u16string block = CutBetween(ResText, StrStart, StrEnd);
  // Piece 0 is the first record too: the block begins with "书名：".
  const auto pieces = Split(block, u">书");
  for (long i = 0; i <= LastIndex(pieces); ++i) {
    const std::u16string record = CutBetween(Piece(pieces, i), u"名：<a", u"作者");
    // "<a href=" and one quote in front, one quote behind, whatever they are.
    const std::u16string anchor = CutBetween(record, u"<a href=", u">");
    const std::u16string link = Trim(slice(anchor, 10, lengthOf(anchor) - 10));
    const std::u16string text = CutBetween(record, u">", u"</a>");
    const std::u16string title = Trim(slice(text, 2, lengthOf(text) - 1));
    list1.addItem(title + u"\t" + link);
  }
}

void BNameClick_SoShu(EngineWindow& w) {
  const std::u16string link = StartLookup(w);

  const std::u16string page = w.fetchPage(endpoints().SoShuBase + link);
  if (!ListSoShuSites(w.siteList(), page)) {
    w.setProgressPanelVisible(false);
    w.showInfo(kNoSiteMessage, w.mainCaption());
    return;
  }
  w.setProgressPanelVisible(false);
}

bool ListSoShuSites(ListTarget& list2, std::u16string_view page) {
  const std::u16string block = CutBetween(page, u"red", u"stv.js");
  const auto pieces = Split(block, u"slist");
  const long last = LastIndex(pieces);
  // Only the pieces between two "slist" describe a site; with three pieces the page
  // counts as carrying none.
  if (last <= 2) return false;
  for (long i = 1; i <= last - 1; ++i) {
    const auto fields = Split(Piece(pieces, i), u",");
    const std::u16string& quotedName = Piece(fields, 1);
    const std::u16string name = slice(quotedName, 2, lengthOf(quotedName) - 2);
    const std::u16string id = slice(Piece(fields, 0), 2);
    list2.addItem(name + u"\t" + id);
  }
  return true;
}

void LoadWed_SoShu(EngineWindow& w) {
  const auto fields = Split(w.siteList().selectedText(), u"\t", Compare::Exact);
  if (fields.size() < 2) return;  // no site chosen: nothing to open
  w.webName() = Trim(Piece(fields, 0));
  const std::u16string id = Trim(Piece(fields, 1));

  w.setProgressCaption(u"正在载入<" + w.webName() + u">的小说《" + w.bookName() + u"》");
  w.setProgressPanelVisible(true);
  w.pumpEvents();

  const std::u16string page =
      w.fetchPage(endpoints().SoShuBase + u"ReadDirectory.aspx?DirectoryID=" + id);
  const std::u16string address = SoShuCatalogueAddress(page);
  if (!IsWebAddress(address)) {
    throw CutError("catalogue address is not an http or https URL: " + ToUtf8(address));
  }
  // The panel stays up; the pane hides it when the page has loaded.
  w.navigatePane(address);
}

std::u16string SoShuCatalogueAddress(std::u16string_view directoryPage) {
  const std::u16string frames = CutBetween(directoryPage, u"Main", u"</frameset>");
  // The first ">" of the frames closes the frame tag; the character before it (a quote,
  // or the address's own last character) goes.
  const std::u16string address = CutBetween(frames, u"http", u">");
  return takeLeft(address, lengthOf(address) - 1);
}

}  // namespace engines

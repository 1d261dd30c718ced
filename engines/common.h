// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What both engines share beyond the text tools.

#include <string_view>

#include "engines/window_ops.h"
#include "web/text.h"

namespace engines {

inline constexpr std::u16string_view kNoSiteMessage = u"没有搜到收录有此书的网站！";

// The start of a carrying-site lookup, the same for both engines: the chosen title entry is
// read back (the title up to and including its first TAB, so BookName keeps the TAB; the
// link is the rest), the site list is emptied, the progress panel names the book and is
// painted, the first page (urlPrefix followed by the link) already on its way. Returns the
// link.
inline std::u16string StartLookup(EngineWindow& w, std::u16string_view urlPrefix = {}) {
  using namespace ModPub;
  const std::u16string item = w.titleList().selectedText();
  const auto tab = static_cast<long>(positionOf(item, u"\t", Compare::Exact));
  const std::u16string title = Trim(takeLeft(item, tab));  // spaces only: the TAB stays
  w.bookName() = title;
  std::u16string link = Trim(takeRight(item, lengthOf(item) - lengthOf(title)));
  // The page is asked for first: the request leaves before the panel is even set up, and
  // before the emptied list makes the window lay itself out again. Nothing is painted in
  // between, so the reader sees the list emptied as the lookup starts.
  try {
    w.startFetch(std::u16string(urlPrefix) + link);
  } catch (...) {
    w.siteList().clear();
    throw;
  }
  w.siteList().clear();
  w.setProgressCaption(u"正在搜索录有《" + title + u"》的网站。。。");
  w.setProgressPanelVisible(true);
  w.pumpEvents();
  return link;
}

}  // namespace engines

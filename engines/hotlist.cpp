// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/hotlist.h"

#include "engines/steps.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

Parsed ParseHotList(std::u16string_view page) {
  const PageSteps at{kHotListEngine, u"热门榜页"};
  return CollectEntries([&](std::vector<std::u16string>& titles) {
    const std::u16string section = at.cut(u"热门榜区", page, u"<b>操作</b>", u"<!--页脚分页-->");
    const Pieces links = at.split(u"热门榜链接", section, u"href");
    for (long i = 2; i <= 86; i += 6) {
      const std::u16string cut = at.cut(u"热门书名", links[i], u"name", u"</a>");
      titles.push_back(Trim(at.takeRight(u"热门书名", cut, lengthOf(cut) - 6)));
    }
  });
}

void GetHotBook(EngineWindow& w) {
  const std::u16string url = endpoints().HotListBase + u"/Book/TopDetail.aspx?TopType=3";
  const std::u16string page = w.fetchPage(url);
  Deliver(ParseHotList(page), url, [&w](std::u16string title) { w.addHotTitle(std::move(title)); });
}

}  // namespace engines

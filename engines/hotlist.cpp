#include "engines/hotlist.h"

#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

void ListHotTitles(std::u16string_view page, const std::function<void(std::u16string)>& add) {
  const std::u16string section = CutBetween(page, u"<b>操作</b>", u"<!--页脚分页-->");
  const auto pieces = Split(section, u"href");
  for (long i = 2; i <= 86; i += 6) {
    const std::u16string cut = CutBetween(Piece(pieces, i), u"name", u"</a>");
    add(Trim(takeRight(cut, lengthOf(cut) - 6)));
  }
}

void GetHotBook(EngineWindow& w) {
  const std::u16string page =
      w.fetchPage(endpoints().HotListBase + u"/Book/TopDetail.aspx?TopType=3");
  ListHotTitles(page, [&w](std::u16string title) { w.addHotTitle(std::move(title)); });
}

}  // namespace engines

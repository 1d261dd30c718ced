// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/hotlist.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "engines/steps.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace engines {

using namespace ModPub;

namespace {

using Clock = std::chrono::steady_clock;

// The top list page as the last fetch left it.
struct Kept {
  bool fetched = false;                // a fetch has ended
  std::optional<std::u16string> page;  // nullopt: that fetch failed
  std::string failure;                 // what it failed with
  Clock::time_point at;
  bool fetching = false;
};

Kept& kept() {
  static Kept k;
  return k;
}

std::u16string topListUrl() { return endpoints().HotListBase + u"/Book/TopDetail.aspx?TopType=3"; }

}  // namespace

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
  const std::u16string url = topListUrl();
  Kept& k = kept();
  k.fetching = true;
  std::u16string page;
  try {
    page = w.fetchPage(url);
  } catch (const std::exception& e) {
    k = Kept{true, std::nullopt, e.what(), Clock::now(), false};
    throw;
  } catch (...) {
    // The window went (a pop-up swept during its fetch): nothing was learnt of the portal,
    // and the page kept serves the next minute's pop-ups rather than another request.
    k.fetching = false;
    if (k.fetched) k.at = Clock::now();
    throw;
  }
  k = Kept{true, page, {}, Clock::now(), false};
  Deliver(ParseHotList(page), url, [&w](std::u16string title) { w.addHotTitle(std::move(title)); });
}

void GetHotBookReusing(EngineWindow& w) {
  const Kept& k = kept();
  const bool fresh = k.fetched && Clock::now() - k.at < kHotListKept;
  // Stale: fetched again, unless another window is fetching it right now.
  if (!fresh && !(k.fetching && k.fetched)) return GetHotBook(w);
  if (!k.page) {
    throw std::runtime_error("the portal's top list failed moments ago (" + k.failure +
                             "); not asked again");
  }
  const std::u16string page = *k.page;  // the delivery may run other windows' loads
  Deliver(ParseHotList(page), topListUrl(),
          [&w](std::u16string title) { w.addHotTitle(std::move(title)); });
}

void AgeKeptHotList(std::chrono::seconds by) { kept().at -= by; }

void ForgetKeptHotList() { kept() = Kept{}; }

}  // namespace engines

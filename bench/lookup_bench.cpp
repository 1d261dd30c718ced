// SPDX-License-Identifier: GPL-3.0-or-later

// The SoDu carrying-site lookup: its duplicate test at 1,000 and 10,000 sites (beside the
// form that asks every listed entry in turn), and a whole lookup against the sample sites
// answering each page after 100 ms, beside the raw sequential fetch of its distinct pages.
//
// The lookup runs through a window stand-in whose fetchPage is a real ModPub::GetHtml with a
// map that lives for one command, as the window's own page cache does, so the book page that
// the lookup reads twice is fetched once. The same lookup without the map is measured too.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engines/site_dedup.h"
#include "engines/sodu.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace {

using ModPub::FromUtf8;

constexpr std::u16string_view kPrefix = u"http://sodu.invalid/go/";

std::u16string digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05d", n);
  return FromUtf8(buf);
}

// A book page carrying count distinct sites, laid out as the sample sites lay it out.
std::u16string bookPage(int count) {
  std::u16string page = u"<html><body><table class=list>\n";
  for (int i = 0; i < count; ++i) {
    page += u"<tr><td class=ch><a href=http://www.site" + digits(i) +
            u".invalid/book/77/ target=_blank>第一百二十章 归来</a></td><td><a href=" +
            std::u16string(kPrefix) + digits(i) + u" class=tl>书站" + digits(i) +
            u"</a><td class=xt>2026-12-01</td></tr>\n";
  }
  for (int i = 0; i < 10; ++i) page += u"<a href=/p>页</a>";
  return page + u"</table></body></html>";
}

// The sites of a page of count sites, as (name, entry) pairs: the input of the duplicate test.
std::vector<std::pair<std::u16string, std::u16string>> sitesOf(int count) {
  const engines::SitesParsed parsed = engines::ParseSoDuSites(bookPage(count), kPrefix, {});
  std::vector<std::pair<std::u16string, std::u16string>> sites;
  for (const std::u16string& entry : parsed.sites.entries) {
    sites.emplace_back(entry.substr(0, entry.find(u'\t')), entry);
  }
  return sites;
}

void perSite(benchmark::State& state) {
  state.counters["us_per_site"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The duplicate test alone, as the lookup runs it.
void BM_SoDuDedup(benchmark::State& state) {
  const auto sites = sitesOf(static_cast<int>(state.range(0)));
  std::vector<engines::FoundSite> found;
  for (const auto& [name, entry] : sites) found.push_back({name, entry});
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<engines::FoundSite> input = found;
    state.ResumeTiming();
    const std::vector<std::u16string> kept = engines::KeepUnlistedSites({}, std::move(input));
    if (kept.size() != sites.size())
      state.SkipWithError("a distinct site was taken for a duplicate");
    benchmark::DoNotOptimize(kept);
  }
  perSite(state);
}
BENCHMARK(BM_SoDuDedup)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The growth from 1,000 to 10,000 sites, timed in turns within one run so both sizes see
// the same machine: the median of many rounds of each, and their ratio (10 for a test
// that stays linear; the goal leaves 10 % for the larger working set).
void BM_SoDuDedupGrowth(benchmark::State& state) {
  constexpr double kGoal = 11.0;
  std::vector<engines::FoundSite> small, large;
  for (const auto& [name, entry] : sitesOf(1000)) small.push_back({name, entry});
  for (const auto& [name, entry] : sitesOf(10000)) large.push_back({name, entry});
  auto timed = [](const std::vector<engines::FoundSite>& found, int calls) {
    std::vector<std::vector<engines::FoundSite>> inputs(static_cast<std::size_t>(calls), found);
    std::vector<std::vector<std::u16string>> kept(inputs.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      kept[i] = engines::KeepUnlistedSites({}, std::move(inputs[i]));
    }
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(kept);
    return std::chrono::duration<double, std::micro>(end - start).count() / calls;
  };
  std::vector<double> smallUs, largeUs;
  for (auto _ : state) {
    for (int round = 0; round < 40; ++round) {
      smallUs.push_back(timed(small, 10));
      largeUs.push_back(timed(large, 1));
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ratio = median(largeUs) / median(smallUs);
  state.counters["us_1k"] = median(smallUs);
  state.counters["us_10k"] = median(largeUs);
  state.counters["ratio_10k_vs_1k"] = ratio;
  state.counters["goal_max"] = kGoal;
  state.SetLabel(ratio <= kGoal ? "goal met" : "goal MISSED");
}
BENCHMARK(BM_SoDuDedupGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The duplicate test as it stood: each name against every listed entry, read by value.
void BM_SoDuDedupEveryEntry(benchmark::State& state) {
  const auto sites = sitesOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::u16string> listed;
    for (const auto& [name, entry] : sites) {
      bool found = false;
      for (std::size_t k = 0; k < listed.size() && !found; ++k) {
        const std::u16string copy = listed[k];
        found = ModPub::Contains(copy, name);
      }
      if (!found) listed.push_back(entry);
    }
    benchmark::DoNotOptimize(listed);
  }
  perSite(state);
}
BENCHMARK(BM_SoDuDedupEveryEntry)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoDuDedupEveryEntry)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole scan of a book page: split, cuts, duplicate test.
void BM_SoDuScanPage(benchmark::State& state) {
  const int sites = static_cast<int>(state.range(0));
  const std::u16string page = bookPage(sites);
  for (auto _ : state) {
    engines::SitesParsed parsed = engines::ParseSoDuSites(page, kPrefix, {});
    if (parsed.sites.entries.size() != static_cast<std::size_t>(sites)) {
      state.SkipWithError("wrong number of sites");
    }
    benchmark::DoNotOptimize(parsed);
  }
  perSite(state);
}
BENCHMARK(BM_SoDuScanPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- The lookup through a delaying server ----------------------------------------------

class VectorList : public engines::ListTarget {
 public:
  void clear() override { items.clear(); }
  void addItem(std::u16string text) override { items.push_back(std::move(text)); }
  int count() const override { return static_cast<int>(items.size()); }
  std::u16string item(int index) const override { return items.at(static_cast<size_t>(index)); }
  std::u16string selectedText() const override { return selected; }

  std::vector<std::u16string> items;
  std::u16string selected;
};

// A window without a display: real fetches, optionally through a one-command page map.
class FetchingWindow : public engines::EngineWindow {
 public:
  explicit FetchingWindow(bool pageMap) : pageMap_(pageMap) {}

  std::u16string searchText() const override { return {}; }
  engines::ListTarget& titleList() override { return list1; }
  engines::ListTarget& siteList() override { return list2; }
  void addHotTitle(std::u16string) override {}
  void setWaitPanelVisible(bool) override {}
  void setProgressPanelVisible(bool) override {}
  void setProgressCaption(std::u16string) override {}
  std::u16string& bookName() override { return bookName_; }
  std::u16string& webName() override { return webName_; }
  std::u16string mainCaption() const override { return u"Talvenor"; }
  void showInfo(std::u16string_view, std::u16string_view) override {}
  void pumpEvents() override {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }
  std::u16string fetchPage(std::u16string_view url) override {
    const std::u16string key(url);
    if (pageMap_) {
      if (const auto it = pages_.find(key); it != pages_.end()) return it->second;
    }
    ++requests;
    std::u16string page = ModPub::GetHtml(url);
    if (pageMap_) pages_[key] = page;
    return page;
  }
  void navigatePane(std::u16string_view) override {}

  VectorList list1, list2;
  int requests = 0;

 private:
  bool pageMap_;
  std::map<std::u16string, std::u16string> pages_;
  std::u16string bookName_, webName_;
};

constexpr std::chrono::milliseconds kPageDelay{100};

struct DelayedSites {
  DelayedSites() {
    sites.setDelay("/sodu/", kPageDelay);
    setEndpoints(sites.endpoints());
  }
  ~DelayedSites() { setEndpoints(defaultEndpoints()); }
  std::u16string bookUrl(int page = 1) const {
    return FromUtf8(sites.baseUrl() + sample::soDuBookPath(sample::kBookWithContinuations, page));
  }
  sample::SampleSites sites{0};
};

void lookup(benchmark::State& state, bool pageMap) {
  DelayedSites delayed;
  int requests = 0;
  std::size_t sites = 0;
  for (auto _ : state) {
    FetchingWindow w(pageMap);
    w.list1.selected = u"星河旅人\t" + delayed.bookUrl();
    engines::BNameClick_SoDu(w);
    requests = w.requests;
    sites = w.list2.items.size();
  }
  state.counters["requests"] = requests;
  state.counters["sites"] = static_cast<double>(sites);
}

void BM_SoDuLookupPageMap(benchmark::State& state) { lookup(state, true); }
void BM_SoDuLookupEveryFetch(benchmark::State& state) { lookup(state, false); }

// The floor: the lookup's distinct pages, fetched one after the other.
void BM_SoDuLookupRawFetch(benchmark::State& state) {
  DelayedSites delayed;
  const std::vector<std::u16string> urls{delayed.bookUrl(1), delayed.bookUrl(2),
                                         delayed.bookUrl(3)};
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(ModPub::GetHtml(url));
  }
  state.counters["requests"] = static_cast<double>(urls.size());
}

BENCHMARK(BM_SoDuLookupRawFetch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SoDuLookupPageMap)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SoDuLookupEveryFetch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

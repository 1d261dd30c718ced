// SPDX-License-Identifier: GPL-3.0-or-later

// Content blocking: a cluttered chapter page whose ads are answered 300 ms late, loaded with
// blocking on and off in turn in the same window and run, so both sides share every other
// cost; and what compiling the shipped rules costs, fresh and from the compiled store.

#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "browser/session.h"
#include "gui_pump.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 12;
constexpr auto kAdDelay = 300ms;
constexpr double kTarget = 0.5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  double onMs = 0, offMs = 0, ratio = 0;
  std::size_t adRequestsOn = 0, adRequestsOff = 0;
  double freshCompileMs = -1, storedCompileMs = -1;
} figures;

// Milliseconds from Navigate to the end of the load (the page and everything it waits for).
double loadMs(Form1& form, const std::u16string& url) {
  const auto start = std::chrono::steady_clock::now();
  if (!benchgui::loadPane(form, url, 20s)) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_ChapterWithAdsBlockedAgainstNot(benchmark::State& state) {
  if (!tk::initToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  sites.setAdDelay(kAdDelay);
  {
    auto form = std::make_unique<Form1>();
    form->Form_Load();
    form->window().show();
    // A fresh store: the first compile is a real compile.
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 30s);
    figures.freshCompileMs = browser::shippedRulesCompileMs();
    browser::startContentFilters();
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 30s);
    figures.storedCompileMs = browser::shippedRulesCompileMs();

    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    const sample::Site& site = *sample::siteById(book.sites.front());
    const std::string chapters = sites.baseUrl() + sample::siteCataloguePath(site.slug, book.id);
    const int count = sample::chapterCount(book, site);
    std::vector<double> on, off;
    for (auto _ : state) {
      for (int i = 0; i < kRounds; ++i) {
        for (const bool blocking : {true, false}) {
          browser::setContentBlocking(blocking);
          sites.clearAdRequests();
          // Each load a chapter not in the memory cache's way: alternate the pages.
          const std::u16string url =
              ModPub::FromUtf8(chapters + std::to_string(1 + (2 * i + (blocking ? 0 : 1)) % count) +
                               ".html?r=" + std::to_string(i));
          const double ms = loadMs(*form, url);
          if (ms < 0) {
            state.SkipWithError("a chapter page did not load");
            break;
          }
          (blocking ? on : off).push_back(ms);
          (blocking ? figures.adRequestsOn : figures.adRequestsOff) += sites.adRequests().size();
        }
      }
    }
    browser::setContentBlocking(true);
    figures.onMs = median(on);
    figures.offMs = median(off);
    figures.ratio = figures.offMs > 0 ? figures.onMs / figures.offMs : 0;
    state.counters["blocking_on_ms"] = figures.onMs;
    state.counters["blocking_off_ms"] = figures.offMs;
    state.counters["ratio_on_vs_off"] = figures.ratio;
    state.counters["ad_requests_on"] = static_cast<double>(figures.adRequestsOn);
    state.counters["ad_requests_off"] = static_cast<double>(figures.adRequestsOff);
    state.counters["compile_fresh_ms"] = figures.freshCompileMs;
    state.counters["compile_stored_ms"] = figures.storedCompileMs;
  }
  benchgui::pumpFor(200ms);
  setEndpoints(defaultEndpoints());
}

BENCHMARK(BM_ChapterWithAdsBlockedAgainstNot)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A runtime folder of this run's own, so the shipped rules are compiled, not loaded.
  char dir[] = "/tmp/talvenor-bench-XXXXXX";
  if (g_mkdtemp(dir) != nullptr) setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (figures.offMs > 0) {
    std::printf(
        "chapter load, ads %lld ms late: blocking on %.1f ms, off %.1f ms, ratio %.3f "
        "(target <= %.2f: %s); ad requests with blocking on %zu, off %zu\n"
        "shipped rules: compiled in %.1f ms, loaded from the store in %.1f ms\n",
        static_cast<long long>(kAdDelay.count()), figures.onMs, figures.offMs, figures.ratio,
        kTarget, figures.ratio <= kTarget && figures.adRequestsOn == 0 ? "met" : "MISSED",
        figures.adRequestsOn, figures.adRequestsOff, figures.freshCompileMs,
        figures.storedCompileMs);
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

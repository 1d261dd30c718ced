// SPDX-License-Identifier: GPL-3.0-or-later

// Content blocking: a cluttered chapter page whose ads are answered 300 ms late, loaded with
// blocking on and off in turn in the same window and run, so both sides share every other
// cost; and what compiling the shipped rules costs, fresh and from the compiled store.
// Then the share of ad and tracker requests stopped on the pages as real Chinese sites carry
// them (named ad hosts through a loopback proxy, the sites' own slot scripts), with no
// blocking, the project's own rules alone, the maintained lists alone and everything shipped,
// side by side in one run; and whether the chapter text stayed visible each time.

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
#include "web/temporary_folder.h"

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

// One way of blocking on the named-host pages.
struct Share {
  const char* name;
  std::vector<std::string> lists;  // shipped lists in use; none: blocking off
  std::size_t requests = 0;        // ad and tracker requests that went out
  int loads = 0, textIntact = 0;
  std::vector<std::string> through;  // those that went out, once each
};
std::vector<Share> shares;
constexpr double kShareTarget = 0.9;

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
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 120s);
    figures.freshCompileMs = browser::shippedRulesCompileMs();
    browser::startContentFilters();
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 120s);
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

// The page's text as a reader sees it: hidden boxes give none.
std::string visibleText(Form1& form) {
  struct Answer {
    bool done = false;
    std::string text;
  };
  auto* answer = new Answer;
  webkit_web_view_evaluate_javascript(
      form.Wb().Object(), "document.body ? document.body.innerText : ''", -1, nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     nullptr)) {
          gchar* t = jsc_value_to_string(v);
          a->text = t != nullptr ? t : "";
          g_free(t);
          g_object_unref(v);
        }
        a->done = true;
      },
      answer);
  benchgui::pumpUntil([&] { return answer->done; }, 10s);
  if (!answer->done) return {};  // the late answer still writes into it
  std::string text = std::move(answer->text);
  delete answer;
  return text;
}

void BM_ShareOfChineseAdRequestsStopped(benchmark::State& state) {
  if (!tk::initToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  // The named hosts are reached through the ad host alone, never looked for elsewhere.
  browser::setNetworkProxy(sites.proxyUrl());
  sites.setNamedAdHosts(true);
  setEndpoints(sites.endpoints());
  const std::vector<std::string> all = browser::shippedRuleLists();
  const std::vector<std::string> maintained(all.begin() + 1, all.end());
  auto share = [](const char* name, std::vector<std::string> lists) {
    Share s;
    s.name = name;
    s.lists = std::move(lists);
    return s;
  };
  shares = {share("no blocking", {}), share("project's own rules alone", {browser::kOwnRules}),
            share("maintained lists alone", maintained), share("everything shipped", all)};
  {
    auto form = std::make_unique<Form1>();
    form->Form_Load();
    form->window().show();
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 120s);
    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    const sample::Site& site = *sample::siteById(book.sites.front());
    const std::string base = sites.baseUrl() + sample::siteCataloguePath(site.slug, book.id);
    for (auto _ : state) {
      for (Share& share : shares) {
        browser::setContentBlocking(!share.lists.empty());
        if (!share.lists.empty()) {
          browser::startContentFilters("/nonexistent/blocklist.json", share.lists);
          benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 120s);
        }
        for (const std::string page : {"1.html", "2.html", "3.html", ""}) {
          sites.clearAdRequests();
          sites.clearRequests();
          if (!benchgui::loadPane(*form, ModPub::FromUtf8(base + page), 20s)) {
            state.SkipWithError("a page did not load");
            break;
          }
          benchgui::pumpFor(800ms);  // what the ad scripts call after the load
          std::vector<std::string> out;
          for (const std::string& r : sites.adRequests()) {
            if (r.starts_with("//")) out.push_back(r.substr(0, r.find('?')));
          }
          for (const std::string& r : sites.slotScriptRequests()) out.push_back(r);
          share.requests += out.size();
          for (const std::string& r : out) {
            if (std::find(share.through.begin(), share.through.end(), r) == share.through.end()) {
              share.through.push_back(r);
            }
          }
          ++share.loads;
          const std::string text = visibleText(*form);
          const bool chapter = !page.empty();
          if (text.find(chapter ? "他知道，天亮以后，一切都会不同。" : "第一章 初入江湖") !=
              std::string::npos) {
            ++share.textIntact;
          }
        }
      }
    }
    browser::setContentBlocking(true);
    browser::startContentFilters();
    benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 120s);
    const double base_ = static_cast<double>(shares.front().requests);
    for (const Share& share : shares) {
      state.counters[std::string("stopped_") + std::to_string(&share - shares.data())] =
          base_ > 0 ? 1.0 - static_cast<double>(share.requests) / base_ : 0;
    }
  }
  benchgui::pumpFor(200ms);
  browser::setNetworkProxy("");
  setEndpoints(defaultEndpoints());
}

BENCHMARK(BM_ShareOfChineseAdRequestsStopped)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A runtime folder of this run's own, so the shipped rules are compiled, not loaded.
  char dir[] = "/tmp/talvenor-bench-XXXXXX";
  if (g_mkdtemp(dir) != nullptr) setenv("XDG_RUNTIME_DIR", dir, 1);
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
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
  if (!shares.empty() && shares.front().requests > 0) {
    const double base = static_cast<double>(shares.front().requests);
    std::printf("ad and tracker requests on the Chinese-site pages (%d loads each):\n",
                shares.front().loads);
    for (const Share& share : shares) {
      const double stopped = 1.0 - static_cast<double>(share.requests) / base;
      std::printf("  %-26s %3zu went out, %5.1f %% stopped, chapter text shown %d/%d", share.name,
                  share.requests, 100 * stopped, share.textIntact, share.loads);
      if (&share == &shares.back()) {
        std::printf(" (target >= %.0f %%: %s)", 100 * kShareTarget,
                    stopped >= kShareTarget && share.textIntact == share.loads ? "met" : "MISSED");
      }
      std::printf("\n");
      if (&share != &shares.front() && !share.through.empty()) {
        std::string list;
        for (const std::string& r : share.through) list += " " + r;
        std::printf("    through:%s\n", list.c_str());
      }
    }
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

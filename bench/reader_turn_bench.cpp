// SPDX-License-Identifier: GPL-3.0-or-later

// A chapter turn in the reader view, to the chapter fetched ahead, against a fresh load of
// the same chapter through the pane, the two taking turns in one run. The fresh load asks
// for the page under an address of its own, so no cache answers it. Twice: with the site
// answering at once (loopback), and with it answering after 50 ms, as a quick real site
// would; the fetch ahead waits that long too, while the chapter before is read. Each is timed
// twice: until the pane has the chapter (the load finished, the turn answered), and until it
// has painted a frame with it.

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "browser/reader.h"
#include "browser/session.h"
#include "gui_pump.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/novel.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/temporary_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr double kTarget = 0.2;
// Both kinds start from a pane at rest, as a reader's would be after reading a chapter.
constexpr auto kSettle = 300ms;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string inReader(browser::WebBrowser& pane, const char* script) {
  struct Answer {
    bool done = false;
    std::string value;
  } answer;
  webkit_web_view_evaluate_javascript(
      pane.Object(), script, -1, browser::kReaderWorld, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     nullptr)) {
          gchar* text = jsc_value_to_string(v);
          a->value = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(v);
        }
        a->done = true;
      },
      &answer);
  benchgui::pumpUntil([&] { return answer.done; }, 10s);
  return answer.value;
}

// Waits until the page has drawn a frame after now: a task queued from the next animation
// frame runs once that frame, with what the page holds, has been painted.
bool painted(browser::WebBrowser& pane) {
  bool done = false;
  webkit_web_view_call_async_javascript_function(
      pane.Object(),
      "await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0))); return 1;", -1,
      nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, nullptr)) {
          g_object_unref(v);
        }
        *static_cast<bool*>(data) = true;
      },
      &done);
  return benchgui::pumpUntil([&] { return done; }, 10s);
}

struct Figures {
  int delayMs = 0;
  double fresh = 0, turn = 0;                // until the pane has the chapter
  double freshPainted = 0, turnPainted = 0;  // until a frame with it is painted
};
std::vector<Figures> figures;

void BM_TurnAgainstFreshLoad(benchmark::State& state) {
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  const int delayMs = static_cast<int>(state.range(0));
  sites.setDelay("/novel/", std::chrono::milliseconds(delayMs));
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().show();
  browser::WebBrowser& pane = form->Wb();
  std::string result;
  pane.onReaderView = [&](std::string r) { result = std::move(r); };
  const int book = sample::kBookWithContinuations;
  auto chapter = [&](int n) {
    return ModPub::FromUtf8(sites.baseUrl() + sample::novelChapterPath(book, n));
  };
  benchgui::pumpUntil([] { return browser::contentFiltersSettled(); }, 30s);
  benchgui::loadPane(*form, chapter(1), 20s);  // the web process is up before the first figure

  std::vector<double> fresh, turn, freshPainted, turnPainted;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      const int from = 2 + 2 * r, to = from + 1;
      // The fresh load of chapter `to`, under an address no cache has seen.
      const std::u16string freshUrl =
          chapter(to) + u"?fresh=" + ModPub::FromUtf8(std::to_string(r));
      benchgui::pumpFor(kSettle);
      auto start = Clock::now();
      if (!benchgui::loadPane(*form, freshUrl, 20s)) {
        state.SkipWithError("a fresh load did not finish");
        return;
      }
      fresh.push_back(msSince(start));
      painted(pane);
      freshPainted.push_back(msSince(start));

      // The turn to the same chapter from the one before it, fetched ahead.
      benchgui::loadPane(*form, chapter(from), 20s);
      result.clear();
      pane.toggleReaderView();
      benchgui::pumpUntil([&] { return !result.empty(); }, 10s);
      if (result != "shown" ||
          !benchgui::pumpUntil(
              [&] { return inReader(pane, "window.__talvenorReader.aheadReady()") == "true"; },
              10s)) {
        state.SkipWithError("the reader view or its fetch ahead failed");
        return;
      }
      benchgui::pumpFor(kSettle);  // the reader reads the chapter before turning
      result.clear();
      start = Clock::now();
      pane.turnChapter(browser::ReaderTurn::Next);
      benchgui::pumpUntil([&] { return !result.empty(); }, 10s);
      const double ms = msSince(start);
      if (result != "turned" || pane.currentAddress() != chapter(to)) {
        state.SkipWithError(("the turn did not show the chapter: " + result).c_str());
        return;
      }
      turn.push_back(ms);
      painted(pane);
      turnPainted.push_back(msSince(start));
    }
  }
  const Figures f{delayMs, median(fresh), median(turn), median(freshPainted), median(turnPainted)};
  figures.push_back(f);
  state.counters["fresh_load_ms"] = f.fresh;
  state.counters["turn_ms"] = f.turn;
  state.counters["turn_vs_fresh"] = f.turn / f.fresh;
  state.counters["fresh_painted_ms"] = f.freshPainted;
  state.counters["turn_painted_ms"] = f.turnPainted;
  state.counters["turn_vs_fresh_painted"] = f.turnPainted / f.freshPainted;
  form.reset();
  setEndpoints(defaultEndpoints());
}

BENCHMARK(BM_TurnAgainstFreshLoad)
    ->ArgName("site_delay_ms")
    ->Arg(0)
    ->Arg(50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (!tk::initToolkit()) {
    std::fprintf(stderr, "reader_turn_bench: no display\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const Figures& f : figures) {
    const double ratio = f.turn / f.fresh, painted = f.turnPainted / f.freshPainted;
    std::printf(
        "site answering after %d ms (medians of %d): turn to the chapter fetched ahead against "
        "a fresh load of it\n  until the pane has it: %.1f / %.1f ms = %.3f (target <= %.1f: "
        "%s)\n  until painted:         %.1f / %.1f ms = %.3f (target <= %.1f: %s)\n",
        f.delayMs, kRounds, f.turn, f.fresh, ratio, kTarget, ratio <= kTarget ? "met" : "MISSED",
        f.turnPainted, f.freshPainted, painted, kTarget, painted <= kTarget ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}

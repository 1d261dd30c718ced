// SPDX-License-Identifier: GPL-3.0-or-later

// Memory of the UI, web and network processes while pop-ups are opened and swept, read from
// the first pop-up on: before it, after it, and at steps up to 100. Resident (RSS) and
// proportional (PSS, shared pages split between the processes that map them) figures, as the
// kernel reports them, with nothing trimmed or settled beyond letting the last sweep's
// teardown run. Each pop-up is a real one: a page in the main window's pane calls
// window.open, the page it names loads in the pop-up window, and the sweep then destroys it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "gui_pump.h"
#include "process_memory.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/temporary_folder.h"

namespace {

using namespace std::chrono_literals;

// Pop-ups opened when each reading is taken.
constexpr int kSteps[] = {1, 2, 5, 10, 20, 50, 100};
constexpr int kTotal = 100;
// Growth of all three processes' PSS from the first pop-up to the last.
constexpr double kTarget = 1.10;

using benchproc::Memory;
using benchproc::memoryOf;

// This process's descendants whose name starts with prefix, summed.
Memory descendants(const char* prefix) {
  Memory total;
  for (const benchproc::Process& p : benchproc::descendants()) {
    if (benchproc::named(p, prefix)) total += memoryOf(p.pid);
  }
  return total;
}

struct Reading {
  int popups = 0;
  Memory ui, web, network;
  Memory all() const {
    Memory m = ui;
    m += web;
    m += network;
    return m;
  }
};

// The teardown of the last pop-up's views runs from the loop; nothing is given back by hand.
Reading readAt(int popups) {
  benchgui::pumpFor(500ms);
  return {popups, memoryOf("self"), descendants("WebKitWebProces"), descendants("WebKitNetworkPr")};
}

Form1* popup() {
  for (Form1* f : Form1::instances()) {
    if (f != Form1::mainWindow()) return f;
  }
  return nullptr;
}

// Opens count pop-ups one at a time through the page, lets each load its page, then sweeps.
bool openAndSweep(Form1& main, const std::string& base, int count, int& serial) {
  const std::u16string ad = ModPub::FromUtf8(base + "/popup/ad.html");
  for (int i = 0; i < count; ++i) {
    main.Wb().Navigate(ModPub::FromUtf8(base + "/popup/open.html?n=" + std::to_string(++serial)));
    const bool shown = benchgui::pumpUntil(
        [&] {
          Form1* p = popup();
          return p != nullptr && p->window().isVisible() && p->Wb().currentAddress() == ad &&
                 !webkit_web_view_is_loading(p->Wb().Object());
        },
        10s);
    if (!shown) return false;
    main.Timer1_Timer();  // one tick of the sweep
    if (!benchgui::pumpUntil([] { return Form1::popupCount() == 0; }, 10s)) return false;
  }
  return main.ADnum() == 0 && Form1::instances().size() == 1;
}

std::vector<Reading> readings;

void BM_PopupsCreatedAndSwept(benchmark::State& state) {
  if (!tk::initToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  {
    auto main = std::make_unique<Form1>();
    main->Form_Load();
    main->window().show();
    // The test page opens its window from its load event, without a click.
    main->Wb().setScriptsMayOpenWindows(true);
    // The pane's page, the one that opens the pop-ups, is loaded before the first reading.
    if (!benchgui::loadPane(*main, ModPub::FromUtf8(sites.baseUrl() + "/popup/ad.html"), 10s)) {
      state.SkipWithError("the pane did not load");
      return;
    }
    int serial = 0;

    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      readings = {readAt(0)};
      for (const int step : kSteps) {
        if (!openAndSweep(*main, sites.baseUrl(), step - serial, serial)) {
          state.SkipWithError("pop-ups were not opened and swept");
          break;
        }
        readings.push_back(readAt(serial));
      }
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  benchgui::pumpFor(200ms);
  setEndpoints(defaultEndpoints());
  if (state.error_occurred()) return;
  if (readings.size() < 3 || readings.front().ui.pss <= 0 || readings.back().web.pss <= 0) {
    state.SkipWithError("RSS or PSS not readable");
    return;
  }
  const Reading& before = readings.front();
  const Reading& first = readings[1];
  const Reading& last = readings.back();
  state.counters["pss_before_first_kib"] = static_cast<double>(before.all().pss);
  state.counters["pss_after_first_kib"] = static_cast<double>(first.all().pss);
  state.counters["pss_after_100_kib"] = static_cast<double>(last.all().pss);
  state.counters["rss_after_first_kib"] = static_cast<double>(first.all().rss);
  state.counters["rss_after_100_kib"] = static_cast<double>(last.all().rss);
  state.counters["first_popup_step_kib"] = static_cast<double>(first.all().pss - before.all().pss);
  state.counters["ratio_pss_100_vs_first"] =
      static_cast<double>(last.all().pss) / static_cast<double>(first.all().pss);
  state.counters["ratio_rss_100_vs_first"] =
      static_cast<double>(last.all().rss) / static_cast<double>(first.all().rss);
  state.counters["target_ratio_max"] = kTarget;
  state.counters["growth_per_popup_kib"] =
      static_cast<double>(last.all().pss - first.all().pss) / static_cast<double>(kTotal - 1);
  // Each pop-up's load sequence fetched the hot list, and its page loaded.
  state.counters["popup_hot_list_fetches"] =
      static_cast<double>(sites.requestCount("/portal/Book/TopDetail.aspx") - 1);
  state.counters["popup_pages_loaded"] =
      static_cast<double>(sites.requestCount("/popup/ad.html") - 1);
}

BENCHMARK(BM_PopupsCreatedAndSwept)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (readings.size() >= 3) {
    std::printf(
        "pop-ups   UI rss/pss KiB     web rss/pss KiB    network rss/pss KiB  all pss KiB\n");
    for (const Reading& r : readings) {
      std::printf("%7d  %8ld/%-8ld  %8ld/%-8ld  %8ld/%-8ld  %8ld\n", r.popups, r.ui.rss, r.ui.pss,
                  r.web.rss, r.web.pss, r.network.rss, r.network.pss, r.all().pss);
    }
    const double ratio =
        static_cast<double>(readings.back().all().pss) / static_cast<double>(readings[1].all().pss);
    std::printf(
        "first pop-up step %+ld KiB PSS; after %d pop-ups / after the first = %.3f (target <= "
        "%.2f: %s)\n",
        readings[1].all().pss - readings[0].all().pss, readings.back().popups, ratio, kTarget,
        ratio <= kTarget ? "met" : "MISSED");
    std::printf(
        "RSS after %d pop-ups / after the first = %.3f (counts shared pages once per process)\n",
        readings.back().popups,
        static_cast<double>(readings.back().all().rss) /
            static_cast<double>(readings[1].all().rss));
  }
  benchmark::Shutdown();
  return 0;
}

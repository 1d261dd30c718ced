// Resident memory after many pop-ups were created and swept: whatever a pop-up leaves behind
// shows as growth between the figure after 20 and the figure after 100.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "gui_pump.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWarmUp = 5;
constexpr int kFirst = 20;
constexpr int kTotal = 100;
constexpr double kTarget = 1.10;

// VmRSS in KiB, 0 when it cannot be read.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Settles what the teardown of the last views queued, then gives freed heap back.
long settledResidentKiB() {
  benchgui::pumpFor(300ms);
  malloc_trim(0);
  return residentKiB();
}

// What WebKit's create signal does: ask the window for a new view. Returns the new window.
Form1* askForWindow(Form1& asking) {
  browser::BrowserObject view = nullptr;
  bool cancel = false;
  const std::vector<Form1*> before = Form1::instances();
  asking.Wb_NewWindow2(view, cancel);
  if (view == nullptr || cancel) return nullptr;
  for (Form1* f : Form1::instances()) {
    if (std::find(before.begin(), before.end(), f) == before.end()) return f;
  }
  return nullptr;
}

// Creates count pop-ups one at a time and waits until the sweep has freed each.
bool createAndSweep(Form1& main, int count) {
  for (int i = 0; i < count; ++i) {
    if (askForWindow(main) == nullptr) return false;
    if (!benchgui::pumpUntil([] { return Form1::popupCount() == 0; }, 10s)) return false;
  }
  return main.ADnum() == 0 && Form1::instances().size() == 1;
}

double ratio20to100 = 0;
long after20 = 0, after100 = 0;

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
    main->Timer1().setEnabled(true);
    benchgui::pumpFor(500ms);

    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (!createAndSweep(*main, kWarmUp)) {
        state.SkipWithError("warm-up pop-ups were not swept");
        break;
      }
      after20 = 0;
      if (!createAndSweep(*main, kFirst)) {
        state.SkipWithError("the first pop-ups were not swept");
        break;
      }
      after20 = settledResidentKiB();
      if (!createAndSweep(*main, kTotal - kFirst)) {
        state.SkipWithError("the later pop-ups were not swept");
        break;
      }
      after100 = settledResidentKiB();
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (!main->Timer1().isEnabled()) state.SkipWithError("the sweep did not stay enabled");
  }
  benchgui::pumpFor(200ms);
  setEndpoints(defaultEndpoints());
  if (after20 <= 0 || after100 <= 0) {
    if (!state.error_occurred()) state.SkipWithError("VmRSS not readable");
    return;
  }
  ratio20to100 = static_cast<double>(after100) / static_cast<double>(after20);
  state.counters["rss_after_20_kib"] = static_cast<double>(after20);
  state.counters["rss_after_100_kib"] = static_cast<double>(after100);
  state.counters["ratio_100_vs_20"] = ratio20to100;
  state.counters["target_ratio_max"] = kTarget;
  // Each pop-up's load sequence fetched the hot list before the sweep took it.
  state.counters["popup_hot_list_fetches"] =
      static_cast<double>(sites.requestCount("/portal/Book/TopDetail.aspx") - 1);
  state.counters["growth_per_popup_kib"] =
      static_cast<double>(after100 - after20) / static_cast<double>(kTotal - kFirst);
}

BENCHMARK(BM_PopupsCreatedAndSwept)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (after20 > 0 && after100 > 0) {
    std::printf("rss after %d pop-ups %ld KiB, after %d %ld KiB, ratio %.3f (target <= %.2f: %s)\n",
                kFirst, after20, kTotal, after100, ratio20to100, kTarget,
                ratio20to100 <= kTarget ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}

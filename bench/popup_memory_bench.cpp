// SPDX-License-Identifier: GPL-3.0-or-later

// Resident memory after many pop-ups were opened and swept: whatever a pop-up leaves behind
// shows as growth between the figure after 20 and the figure after 100. Each pop-up is a real
// one: a page in the main window's pane calls window.open, the page it names loads in the
// pop-up window, and the sweep then destroys it. Both the UI process and WebKit's web
// processes (this process's children) are counted.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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

// VmRSS in KiB of a process, 0 when it cannot be read.
long residentKiB(const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// VmRSS of this process's descendants whose name starts with prefix, summed. WebKit starts
// its web processes inside a sandbox, two processes down.
long descendantsKiB(const std::string& prefix) {
  std::map<std::string, std::vector<std::string>> children;
  std::map<std::string, std::string> names;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    names[pid] = line.substr(open + 1, close - open - 1);
    children[line.substr(close + 4, line.find(' ', close + 4) - close - 4)].push_back(pid);
  }
  if (proc != nullptr) closedir(proc);
  long total = 0;
  std::vector<std::string> todo{std::to_string(getpid())};
  while (!todo.empty()) {
    const std::string pid = todo.back();
    todo.pop_back();
    for (const std::string& child : children[pid]) {
      if (names[child].rfind(prefix, 0) == 0) total += residentKiB(child);
      todo.push_back(child);
    }
  }
  return total;
}

struct Rss {
  long ui = 0, web = 0, network = 0;
};

// Settles what the teardown of the last views queued, then gives freed heap back.
Rss settledResident() {
  benchgui::pumpFor(500ms);
  malloc_trim(0);
  return {residentKiB(), descendantsKiB("WebKitWebProces"), descendantsKiB("WebKitNetworkPr")};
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

double ratio20to100 = 0;
long after20 = 0, after100 = 0;  // UI and web processes together
Rss rss20, rss100;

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
    benchgui::pumpFor(500ms);
    int serial = 0;

    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (!openAndSweep(*main, sites.baseUrl(), kWarmUp, serial)) {
        state.SkipWithError("warm-up pop-ups were not opened and swept");
        break;
      }
      if (!openAndSweep(*main, sites.baseUrl(), kFirst, serial)) {
        state.SkipWithError("the first pop-ups were not opened and swept");
        break;
      }
      rss20 = settledResident();
      if (!openAndSweep(*main, sites.baseUrl(), kTotal - kFirst, serial)) {
        state.SkipWithError("the later pop-ups were not opened and swept");
        break;
      }
      rss100 = settledResident();
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  benchgui::pumpFor(200ms);
  setEndpoints(defaultEndpoints());
  after20 = rss20.ui + rss20.web;
  after100 = rss100.ui + rss100.web;
  if (rss20.ui <= 0 || rss100.ui <= 0 || rss20.web <= 0) {
    if (!state.error_occurred()) state.SkipWithError("VmRSS not readable");
    return;
  }
  ratio20to100 = static_cast<double>(after100) / static_cast<double>(after20);
  state.counters["ui_rss_after_20_kib"] = static_cast<double>(rss20.ui);
  state.counters["ui_rss_after_100_kib"] = static_cast<double>(rss100.ui);
  state.counters["web_rss_after_20_kib"] = static_cast<double>(rss20.web);
  state.counters["web_rss_after_100_kib"] = static_cast<double>(rss100.web);
  state.counters["network_rss_after_100_kib"] = static_cast<double>(rss100.network);
  state.counters["ratio_100_vs_20"] = ratio20to100;
  state.counters["target_ratio_max"] = kTarget;
  // Each pop-up's load sequence fetched the hot list, and its page loaded.
  state.counters["popup_hot_list_fetches"] =
      static_cast<double>(sites.requestCount("/portal/Book/TopDetail.aspx") - 1);
  state.counters["popup_pages_loaded"] = static_cast<double>(sites.requestCount("/popup/ad.html"));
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
    std::printf(
        "rss after %d pop-ups %ld KiB (UI %ld + web %ld), after %d %ld KiB (UI %ld + web %ld), "
        "ratio %.3f (target <= %.2f: %s)\n",
        kFirst, after20, rss20.ui, rss20.web, kTotal, after100, rss100.ui, rss100.web, ratio20to100,
        kTarget, ratio20to100 <= kTarget ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}

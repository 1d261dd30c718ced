// SPDX-License-Identifier: GPL-3.0-or-later

// A page that opens 1,000 pop-ups from one click: the tool's memory (the UI process and
// WebKit's web and network processes under it) at its peak during the storm, against its
// level just before (resident memory, RSS, and proportional, PSS, as the kernel reports them),
// and the requests the storm sent to the portal. The sweep runs, as after a site was opened.
// A thread of its own reads /proc every 50 ms, so the peak is seen even while the main loop
// is busy creating windows.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/form1.h"
#include "engines/hotlist.h"
#include "gui_pump.h"
#include "process_memory.h"
#include "support/loopback.h"
#include "web/endpoints.h"
#include "web/temporary_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPopups = 1000;
constexpr double kTarget = 1.5;

using benchproc::fieldKiB;
using benchproc::Memory;
using benchproc::memoryOf;

struct Sample {
  double seconds = 0;
  Memory ui, web, network;
  int windows = 0;      // Form1s alive when it was taken
  long webThreads = 0;  // threads of the web processes
  Memory all() const {
    Memory m = ui;
    m += web;
    m += network;
    return m;
  }
};

// This process and its WebKit descendants, by kind.
Sample sampleNow() {
  Sample s;
  s.ui = memoryOf(std::to_string(getpid()));
  for (const benchproc::Process& p : benchproc::descendants()) {
    if (benchproc::named(p, "WebKitWebProces")) {
      s.web += memoryOf(p.pid);
      s.webThreads += fieldKiB(p.pid, "status", "Threads");
    }
    if (benchproc::named(p, "WebKitNetworkPr")) s.network += memoryOf(p.pid);
  }
  return s;
}

// Samples every 50 ms from a thread of its own until stopped.
class Sampler {
 public:
  explicit Sampler(const std::atomic<int>& windows) : windows_(windows) {
    start_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] {
      while (!stop_) {
        Sample s = sampleNow();
        s.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        s.windows = windows_.load();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          samples_.push_back(s);
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Sampler() { stop(); }
  std::vector<Sample> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }

 private:
  const std::atomic<int>& windows_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Sample> samples_;
  std::thread thread_;
};

struct Result {
  Sample before, peak;
  std::vector<Sample> samples;
  int further = -1;
  int mostWindows = 0;
  bool stopped = false;  // the window said the page was stopped
  double seconds = 0;
};
Result result;

void BM_PopupStormFromOneClick(benchmark::State& state) {
  if (!tk::initToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  // A message box is the window saying the page was stopped (its web process went past the
  // memory limit or died): the storm is over then.
  bool stopped = false;
  setMessageBoxPresenter([&stopped](const MessageBoxRequest& r) {
    std::cerr << "message box: " << ModPub::ToUtf8(r.text) << '\n';
    stopped = true;
  });
  testsupport::LoopbackServer server;
  server.page("/Book/TopDetail.aspx", testsupport::portalTopListPage());
  server.page("/ad.html", "<html><body><p>广告</p></body></html>");
  server.page("/storm",
              "<html><body><p>风暴</p><script>addEventListener('click', () => {"
              "for (let i = 0; i < " +
                  std::to_string(kPopups) +
                  "; ++i) window.open('/ad.html?' + i); document.title = 'stormed'; });"
                  "</script></body></html>");
  Endpoints e = defaultEndpoints();
  e.HotListBase = server.base16();
  setEndpoints(e);
  {
    auto main = std::make_unique<Form1>();
    main->Form_Load(Form1::HotList::Now);
    main->window().show();
    main->Timer1().setEnabled(true);
    for (auto _ : state) {
      if (!benchgui::loadPane(*main, server.url("/storm"), 20s)) {
        state.SkipWithError("the storm page did not load");
        break;
      }
      // The main window's top list as an hour old: the storm may fetch it once more.
      engines::AgeKeptHotList(std::chrono::hours(1));
      benchgui::pumpFor(1s);
      result.before = sampleNow();
      const int portalBefore = server.requestCount("/Book/TopDetail.aspx");
      std::atomic<int> windows{static_cast<int>(Form1::instances().size())};
      Sampler sampler(windows);
      const auto start = std::chrono::steady_clock::now();
      webkit_web_view_evaluate_javascript(main->Wb().Object(), "document.body.click()", -1, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      const bool swept = benchgui::pumpUntil(
          [&] {
            if (stopped) return true;
            const int alive = static_cast<int>(Form1::instances().size());
            windows = alive;
            result.mostWindows = std::max(result.mostWindows, alive - 1);
            const char* title = webkit_web_view_get_title(main->Wb().Object());
            return Form1::popupCount() == 0 && main->ADnum() == 0 && title != nullptr &&
                   std::string(title) == "stormed";
          },
          300s);
      result.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The web process frees the closed pages once the page's loop has returned: a little
      // longer, so a late peak is seen too.
      benchgui::pumpFor(2s);
      result.samples = sampler.stop();
      state.SetIterationTime(result.seconds);
      result.peak = result.before;
      for (const Sample& s : result.samples) {
        if (s.all().rss > result.peak.all().rss) result.peak = s;
      }
      result.further = server.requestCount("/Book/TopDetail.aspx") - portalBefore;
      result.stopped = stopped;
      if (stopped) {
        state.SkipWithError("the page was stopped: see the peak below");
      } else if (!swept) {
        state.SkipWithError("the pop-ups were not all swept");
      }
    }
  }
  benchgui::pumpFor(200ms);
  setMessageBoxPresenter({});
  setEndpoints(defaultEndpoints());
  const Result& r = result;
  state.counters["rss_before_kib"] = static_cast<double>(r.before.all().rss);
  state.counters["rss_peak_kib"] = static_cast<double>(r.peak.all().rss);
  state.counters["peak_vs_before"] =
      r.before.all().rss > 0 ? static_cast<double>(r.peak.all().rss) / r.before.all().rss : 0;
  state.counters["target_max"] = kTarget;
  state.counters["further_portal_requests"] = r.further;
  state.counters["most_popups_alive"] = r.mostWindows;
}

BENCHMARK(BM_PopupStormFromOneClick)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printRow(const char* label, const Sample& s) {
  std::printf("%-6s %6.2f s %5d  %8ld/%-8ld %8ld/%-8ld %5ld %8ld/%-8ld %8ld/%-8ld\n", label,
              s.seconds, s.windows - 1, s.ui.rss, s.ui.pss, s.web.rss, s.web.pss, s.webThreads,
              s.network.rss, s.network.pss, s.all().rss, s.all().pss);
}

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const Result& r = result;
  if (r.before.all().pss > 0 && !r.samples.empty()) {
    std::printf(
        "                pop-ups  UI rss/pss KiB     web rss/pss KiB  threads  "
        "network rss/pss    all rss/pss KiB\n");
    result.before.windows = 1;
    printRow("before", r.before);
    // About ten rows over the storm, then the peak.
    const std::size_t step = std::max<std::size_t>(1, r.samples.size() / 10);
    for (std::size_t i = 0; i < r.samples.size(); i += step) printRow("", r.samples[i]);
    printRow("last", r.samples.back());
    printRow("peak", r.peak);
    const auto ratio = [&](long Memory::*field) {
      return static_cast<double>(r.peak.all().*field) / static_cast<double>(r.before.all().*field);
    };
    std::printf(
        "%d pop-ups in %.1f s, at most %d alive at once: peak/before RSS %.2f (target <= %.1f: "
        "%s), PSS at that peak %.2f; %d further portal request(s) (target <= 1)\n",
        kPopups, r.seconds, r.mostWindows, ratio(&Memory::rss), kTarget,
        ratio(&Memory::rss) <= kTarget ? "met" : "MISSED", ratio(&Memory::pss), r.further);
    if (r.stopped) std::printf("the page was stopped during the storm: its web process was gone\n");
  }
  benchmark::Shutdown();
  return 0;
}

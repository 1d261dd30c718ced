// SPDX-License-Identifier: GPL-3.0-or-later

// CPU the tool burns while it sits idle with a page shown, in three states measured one after
// another in the same process and window: the pop-up sweep never started, the sweep enabled
// with nothing to sweep, and, for reference, a plain 10 ms timeout that is always armed (what
// a sweep that never sleeps would cost).
//
// The process CPU clock counts every thread of this process but not WebKit's web and network
// processes; those do not see the sweep timer, so they are left out on purpose. The main
// thread's own clock and the main loop's wake-ups are reported beside it: that is where the
// sweep's ticks would show.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/form1.h"
#include "gui_pump.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;

// The process's idle figure is mostly WebKit's memory pressure monitor, a thread that wakes
// every 5 s for about a millisecond; a whole number of its periods in each window gives each
// state the same share of it.
constexpr auto kIdle = 10s;
constexpr double kSweepTarget = 2.5;

double clockSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The main window as a reader leaves it: hot list loaded, shown, a catalogue page in the pane.
struct Scene {
  Scene() {
    if (!tk::initToolkit()) throw std::runtime_error("no display");
    setEndpoints(sites.endpoints());
    form = std::make_unique<Form1>();
    form->Form_Load();
    if (form->LV().count() == 0) throw std::runtime_error("hot list did not load");
    form->window().show();
    const std::u16string page = ModPub::FromUtf8(sites.baseUrl() + "/sites/qingyun/book/1/");
    if (!benchgui::loadPane(*form, page, 20s)) throw std::runtime_error("page did not load");
    // Let the first paint, the view's own start-up timers and the loads' aftermath pass.
    benchgui::pumpFor(3s);
  }
  ~Scene() {
    form.reset();
    setEndpoints(defaultEndpoints());
  }

  sample::SampleSites sites{0};
  benchgui::MessagesToStderr messages;
  std::unique_ptr<Form1> form;
};

std::unique_ptr<Scene>& scenePtr() {
  static std::unique_ptr<Scene> scene;
  return scene;
}

Scene* scene(benchmark::State& state) {
  static std::string failure;
  if (!scenePtr() && failure.empty()) {
    try {
      scenePtr() = std::make_unique<Scene>();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  return scenePtr().get();
}

struct Load {
  double cpu = 0, wall = 0;
  double mainThreadCpu = 0;  // where the sweep's ticks would run
  long wakeups = 0;
  double cpuPerWall() const { return cpu / wall; }
};

// Lets the main loop block for kIdle; nothing but the state under test may wake it.
Load idle() {
  Load load;
  bool over = false;
  Glib::signal_timeout().connect_once([&over] { over = true; }, static_cast<unsigned>(kIdle / 1ms));
  const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double thread0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
  const double wall0 = clockSeconds(CLOCK_MONOTONIC);
  tk::RunUntil([&] {
    ++load.wakeups;
    return over;
  });
  load.cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  load.mainThreadCpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
  load.wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
  return load;
}

std::optional<Load> neverStarted, sweepIdle, plainTimer;

// Counters of one state; beside the never-started figure when that has been measured.
void report(benchmark::State& state, const Load& load) {
  state.counters["cpu_per_wall"] = load.cpuPerWall();
  state.counters["main_thread_cpu_per_wall"] = load.mainThreadCpu / load.wall;
  state.counters["loop_wakeups_per_s"] = static_cast<double>(load.wakeups) / load.wall;
  if (neverStarted && &load != &*neverStarted) {
    state.counters["ratio_vs_never_started"] = load.cpuPerWall() / neverStarted->cpuPerWall();
  }
}

void BM_IdleSweepNeverStarted(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  if (s->form->Timer1().isEnabled()) {
    state.SkipWithError("the sweep is already enabled");
    return;
  }
  for (auto _ : state) {
    neverStarted = idle();
    state.SetIterationTime(neverStarted->wall);
  }
  report(state, *neverStarted);
}

void BM_IdleSweepEnabledNothingToSweep(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  tk::Timer& sweep = s->form->Timer1();
  sweep.setEnabled(true);
  if (!sweep.isEnabled() || sweep.isArmed()) {
    state.SkipWithError("the sweep should report enabled with its timer source not armed");
    return;
  }
  Load load;
  for (auto _ : state) {
    load = idle();
    state.SetIterationTime(load.wall);
  }
  if (!sweep.isEnabled() || sweep.isArmed()) {
    state.SkipWithError("the sweep armed itself while there was nothing to sweep");
    return;
  }
  sweepIdle = load;
  report(state, *sweepIdle);
  state.counters["target_ratio_max"] = kSweepTarget;
}

void BM_IdlePlain10msTimeout(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  // Only the plain timeout differs from the never-started state.
  s->form->Timer1().setEnabled(false);
  long ticks = 0;
  auto naive = Glib::signal_timeout().connect(
      [&ticks] {
        ++ticks;
        return true;
      },
      10);
  Load load;
  for (auto _ : state) {
    load = idle();
    state.SetIterationTime(load.wall);
  }
  naive.disconnect();
  plainTimer = load;
  report(state, *plainTimer);
  state.counters["timer_ticks_per_s"] = static_cast<double>(ticks) / load.wall;
}

void printSummary() {
  auto figure = [](const std::optional<Load>& l, auto value) {
    return l ? std::to_string(value(*l)) : std::string("not measured");
  };
  auto process = [](const Load& l) { return l.cpuPerWall(); };
  auto mainThread = [](const Load& l) { return l.mainThreadCpu / l.wall; };
  std::printf(
      "idle cpu_per_wall: never started %s, sweep enabled idle %s, plain 10 ms timeout %s"
      " (main thread alone: %s, %s, %s)\n",
      figure(neverStarted, process).c_str(), figure(sweepIdle, process).c_str(),
      figure(plainTimer, process).c_str(), figure(neverStarted, mainThread).c_str(),
      figure(sweepIdle, mainThread).c_str(), figure(plainTimer, mainThread).c_str());
  if (neverStarted && sweepIdle) {
    const double ratio = sweepIdle->cpuPerWall() / neverStarted->cpuPerWall();
    std::printf("sweep enabled idle / never started = %.2f (target <= %.1f: %s)\n", ratio,
                kSweepTarget, ratio <= kSweepTarget ? "met" : "MISSED");
  }
  if (neverStarted && plainTimer) {
    std::printf("plain 10 ms timeout / never started = %.2f\n",
                plainTimer->cpuPerWall() / neverStarted->cpuPerWall());
  }
}

// Registered in this order, so they run in this order, on the same window.
BENCHMARK(BM_IdleSweepNeverStarted)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleSweepEnabledNothingToSweep)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePlain10msTimeout)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  // The windows go before the server they talk to and before the process tears down GTK.
  scenePtr().reset();
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later

// How soon something is on screen after a start: the tool with a portal that never answers
// against a program that shows one bare gtkmm window, each started as its own process and
// timed from the spawn to the X server's MapNotify of its first window. Both are started in
// every iteration, in turns, so the ratio compares them under the same load. With
// TALVENOR_BENCH_OTHER_TOOL naming another build of the tool (an earlier commit's, say), that
// one is started in the same turns too, so a change is measured side by side.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/loopback.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Spawns argv with the extra environment and returns the seconds until a top-level window
// is mapped on the display; the process is killed afterwards.
double secondsToFirstWindow(Display* display, const std::vector<std::string>& argv,
                            const std::vector<std::string>& extraEnv) {
  while (XPending(display) > 0) {
    XEvent drop;
    XNextEvent(display, &drop);
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, args;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  double seconds = -1;
  const Clock::time_point giveUp = start + std::chrono::seconds(30);
  while (seconds < 0 && Clock::now() < giveUp) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) {
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
    }
    if (seconds >= 0) break;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (seconds < 0) throw std::runtime_error(argv[0] + " showed no window");
  return seconds;
}

void BM_SplashAgainstBareWindow(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // The portal takes the connection and never answers.
  testsupport::IdlePort portal(testsupport::IdlePort::Kind::Silent);
  char pattern[] = "/tmp/talvenor-splash-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);
  std::filesystem::create_directories(home + "/run");
  chmod((home + "/run").c_str(), 0700);
  const std::vector<std::string> toolEnv = {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + home + "/config",
      "XDG_CACHE_HOME=" + home + "/cache",
      "XDG_RUNTIME_DIR=" + home + "/run",
      "TALVENOR_HOTLIST_BASE=" + portal.base(),
  };
  const std::string tool = std::string(TALVENOR_BINARY_DIR) + "/talvenor";
  const std::string bare = std::string(TALVENOR_BINARY_DIR) + "/bench/bare_window";

  const char* otherTool = std::getenv("TALVENOR_BENCH_OTHER_TOOL");
  std::vector<std::string> order = {tool, bare};
  if (otherTool != nullptr && *otherTool != '\0') order.emplace_back(otherTool);
  std::vector<double> totals(order.size(), 0.0);
  std::size_t first = 0;
  for (auto _ : state) {
    // Each program in turn goes first.
    double t = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = (first + k) % order.size();
      const double seconds = secondsToFirstWindow(display, {order[i]}, toolEnv);
      totals[i] += seconds;
      if (i == 0) t = seconds;
    }
    first = (first + 1) % order.size();
    state.SetIterationTime(t);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["splash_s"] = totals[0] / n;
  state.counters["bare_window_s"] = totals[1] / n;
  state.counters["ratio_splash_vs_bare"] = totals[0] / totals[1];
  if (order.size() > 2) {
    state.counters["other_splash_s"] = totals[2] / n;
    state.counters["ratio_other_vs_bare"] = totals[2] / totals[1];
  }
  XCloseDisplay(display);
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_SplashAgainstBareWindow)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// CPU that GetHtml spends while it waits for a slow answer, beside a busy-poll wait of the
// same length, measured in the same iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "support/loopback.h"
#include "web/modpub.h"
#include "web/text.h"

namespace {

constexpr guint kWaitMs = 2000;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_WaitForSlowPage(benchmark::State& state) {
  // Holds each request kWaitMs before it answers.
  std::unique_ptr<testsupport::LoopbackServer> server;
  try {
    server = std::make_unique<testsupport::LoopbackServer>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  server->page("/slow", "<html>慢</html>");
  server->delay("/slow", std::chrono::milliseconds(kWaitMs));
  const std::u16string url = server->url("/slow");

  double fetchCpu = 0, fetchWall = 0, pollCpu = 0, pollWall = 0;
  for (auto _ : state) {
    double c0 = cpuSeconds(), w0 = wallSeconds();
    benchmark::DoNotOptimize(ModPub::GetHtml(url));
    const double fetchSeconds = wallSeconds() - w0;
    fetchCpu += cpuSeconds() - c0;
    fetchWall += fetchSeconds;

    // The same wait as a poll that never blocks.
    bool over = false;
    g_timeout_add(
        kWaitMs,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &over);
    c0 = cpuSeconds();
    w0 = wallSeconds();
    while (!over) g_main_context_iteration(nullptr, FALSE);
    pollCpu += cpuSeconds() - c0;
    pollWall += wallSeconds() - w0;
    state.SetIterationTime(fetchSeconds);
  }
  const double fetchLoad = fetchCpu / fetchWall;
  const double pollLoad = pollCpu / pollWall;
  state.counters["gethtml_cpu_per_wall"] = fetchLoad;
  state.counters["busy_poll_cpu_per_wall"] = pollLoad;
  state.counters["gethtml_wall_s"] = fetchWall / static_cast<double>(state.iterations());
  state.counters["ratio_gethtml_vs_busy_poll"] = fetchLoad / pollLoad;
}

BENCHMARK(BM_WaitForSlowPage)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later

// CPU that GetHtml spends while it waits for a slow answer, beside a busy-poll wait of the
// same length, measured in the same iteration; and the cost of one GetHtml of a small page
// beside the session's own send-and-read of the same page.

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

// A loopback server, or none (with the benchmark marked skipped) when it cannot listen.
std::unique_ptr<testsupport::LoopbackServer> startServer(benchmark::State& state) {
  try {
    return std::make_unique<testsupport::LoopbackServer>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void BM_WaitForSlowPage(benchmark::State& state) {
  // Holds each request kWaitMs before it answers.
  const auto server = startServer(state);
  if (!server) return;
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

void quickHandler(SoupServerMessage* msg) {
  static const std::string body = "<html>" + std::string(4000, 'x') + "</html>";
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, body.data(),
                                   body.size());
}

// The floor: the session reads the whole body itself, and the caller waits in the same
// main context.
std::size_t sessionFetch(SoupSession* session, const char* url) {
  SoupMessage* msg = soup_message_new("GET", url);
  GBytes* bytes = nullptr;
  bool done = false;
  struct Wait {
    GBytes** bytes;
    bool* done;
  } wait{&bytes, &done};
  soup_session_send_and_read_async(
      session, msg, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        *w->bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
        *w->done = true;
      },
      &wait);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  const std::size_t size = bytes != nullptr ? g_bytes_get_size(bytes) : 0;
  if (bytes != nullptr) g_bytes_unref(bytes);
  g_object_unref(msg);
  return size;
}

void BM_SmallPage(benchmark::State& state) {
  const auto server = startServer(state);
  if (!server) return;
  server->route("/page", [](SoupServerMessage* msg) { quickHandler(msg); });
  const std::string url = server->base() + "/page";
  const std::u16string url16 = ModPub::FromUtf8(url);
  SoupSession* floor = soup_session_new();

  if (ModPub::GetHtml(url16).size() != sessionFetch(floor, url.c_str())) {
    state.SkipWithError("the two fetches read different pages");
  }
  double fetchSeconds = 0, floorSeconds = 0;
  for (auto _ : state) {
    double w0 = wallSeconds();
    benchmark::DoNotOptimize(ModPub::GetHtml(url16));
    const double one = wallSeconds() - w0;
    fetchSeconds += one;
    w0 = wallSeconds();
    benchmark::DoNotOptimize(sessionFetch(floor, url.c_str()));
    floorSeconds += wallSeconds() - w0;
    state.SetIterationTime(one);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["gethtml_us"] = fetchSeconds * 1e6 / n;
  state.counters["session_read_us"] = floorSeconds * 1e6 / n;
  state.counters["ratio_gethtml_vs_session_read"] = fetchSeconds / floorSeconds;

  g_object_unref(floor);
}

BENCHMARK(BM_SmallPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

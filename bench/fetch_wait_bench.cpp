// CPU that GetHtml spends while it waits for a slow answer, beside a busy-poll wait of the
// same length, measured in the same iteration.

#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include <chrono>
#include <ctime>
#include <string>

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

// Holds each request kWaitMs before it answers.
void slowHandler(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
  soup_server_message_pause(msg);
  g_object_ref(msg);
  g_timeout_add(
      kWaitMs,
      [](gpointer data) -> gboolean {
        auto* m = static_cast<SoupServerMessage*>(data);
        static constexpr char kBody[] = "<html>慢</html>";
        soup_server_message_set_status(m, 200, nullptr);
        soup_server_message_set_response(m, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kBody,
                                         sizeof kBody - 1);
        soup_server_message_unpause(m);
        g_object_unref(m);
        return G_SOURCE_REMOVE;
      },
      msg);
}

void BM_WaitForSlowPage(benchmark::State& state) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    state.SkipWithError(error->message);
    g_error_free(error);
    g_object_unref(server);
    return;
  }
  soup_server_add_handler(server, nullptr, slowHandler, nullptr, nullptr);
  GSList* uris = soup_server_get_uris(server);
  const std::u16string url = ModPub::FromUtf8(
      "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) +
      "/slow");
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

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

  soup_server_disconnect(server);
  g_object_unref(server);
}

BENCHMARK(BM_WaitForSlowPage)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

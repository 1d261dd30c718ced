// talvenor-sample-sites [--port N]: serves the sample sites on 127.0.0.1 until SIGTERM or
// SIGINT. Prints its base URL on the first line of stdout once it listens.

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitPortTaken = 2;

std::optional<int> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--port N]   (N = 0 takes any free port; default %d)\n", program,
               kSampleSitesDefaultPort);
  return kExitUsage;
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kSampleSitesDefaultPort;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<int> value;
    if (arg == "--port" && i + 1 < argc) {
      value = parsePort(argv[++i]);
    } else if (arg.starts_with("--port=")) {
      value = parsePort(arg.substr(7));
    } else {
      return usage(argv[0]);
    }
    if (!value) return usage(argv[0]);
    port = *value;
  }

  std::optional<sample::SampleSites> sites;
  try {
    sites.emplace(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvenor-sample-sites: %s\n", e.what());
    return kExitPortTaken;
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint term = g_unix_signal_add(SIGTERM, quit, loop);
  const guint interrupt = g_unix_signal_add(SIGINT, quit, loop);

  std::printf("%s\n", sites->baseUrl().c_str());
  std::fflush(stdout);

  g_main_loop_run(loop);

  g_source_remove(term);
  g_source_remove(interrupt);
  sites.reset();
  g_main_loop_unref(loop);
  return EXIT_SUCCESS;
}

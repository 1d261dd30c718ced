// SPDX-License-Identifier: GPL-3.0-or-later

// talvenor-sample-sites [--port N] [--break NAME]... [--hold PREFIX]...: serves the sample
// sites on 127.0.0.1 until SIGTERM or SIGINT. Prints its base URL on the first line of stdout
// once it listens.

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample_sites/breaks.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/sample_port.h"

namespace {

// Reads the options into a port, a list of breaks and a list of held prefixes, then starts the
// server and runs a GLib main loop until a signal ends it. Option errors end the program through
// usage before anything is started, and a server that cannot start gives a separate exit status.
// Breaks and holds are handed over before the base URL is printed, so a caller that waits for that
// line finds them in force.
constexpr int kExitUsage = 1;
constexpr int kExitPortTaken = 2;

std::optional<int> parsePort(std::string_view text) {
  // Five digits at most keep value below 100000, so the sum cannot overflow; 65536 to 99999 are
  // turned down after the loop.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

int usage(const char* program, FILE* to = stderr) {
  std::fprintf(to,
               "usage: %s [--port N] [--break NAME[,NAME...]]... [--hold PREFIX]...\n"
               "  --port N       N = 0 takes any free port; default %d\n"
               "  --break NAME   serve one page with a broken layout:\n",
               program, kSampleSitesDefaultPort);
  for (const sample::LayoutBreak& b : sample::layoutBreaks()) {
    std::fprintf(to, "    %-18s %s\n", std::string(b.name).c_str(), std::string(b.what).c_str());
  }
  std::fprintf(
      to, "  --hold PREFIX  never answer requests whose path starts with PREFIX (\"/\": all)\n");
  // The stream decides the exit status: help asked for goes to stdout and succeeds, help after an
  // error goes to stderr.
  return to == stderr ? kExitUsage : EXIT_SUCCESS;
}

// "--name VALUE" or "--name=VALUE"; advances i past a separate value.
std::optional<std::string_view> optionValue(std::string_view name, int& i, int argc, char** argv) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) return std::nullopt;
    return std::string_view(argv[++i]);
  }
  // main matches options by prefix, so the "=" test here is what rejects "--portal": it yields no
  // value and leads to the usage text.
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  // Keeps the signal source attached, so that main can remove it by its id after the loop has
  // ended.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  int port = kSampleSitesDefaultPort;
  std::vector<std::string> breaks;
  std::vector<std::string> holds;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return usage(argv[0], stdout);
    if (arg.starts_with("--port")) {
      const auto text = optionValue("--port", i, argc, argv);
      const std::optional<int> value = text ? parsePort(*text) : std::nullopt;
      if (!value) return usage(argv[0]);
      port = *value;
    } else if (arg.starts_with("--break")) {
      const auto text = optionValue("--break", i, argc, argv);
      if (!text) return usage(argv[0]);
      for (std::string_view rest = *text; !rest.empty();) {
        const std::string_view name = rest.substr(0, rest.find(','));
        // For "a,b" this drops two characters and leaves "b". The last name has no comma after it,
        // so min keeps the removal within the text.
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        if (!sample::isLayoutBreak(name)) {
          std::fprintf(stderr, "talvenor-sample-sites: no such break: %s\n",
                       std::string(name).c_str());
          return usage(argv[0]);
        }
        breaks.emplace_back(name);
      }
    } else if (arg.starts_with("--hold")) {
      const auto text = optionValue("--hold", i, argc, argv);
      if (!text || !text->starts_with('/')) return usage(argv[0]);
      holds.emplace_back(*text);
    } else {
      return usage(argv[0]);
    }
  }

  // An optional lets the server be constructed inside the try block, live on after it, and be
  // destroyed by reset before the main loop is released.
  std::optional<sample::SampleSites> sites;
  try {
    sites.emplace(port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvenor-sample-sites: %s\n", e.what());
    return kExitPortTaken;
  }
  for (std::string& name : breaks) sites->setBreak(std::move(name));
  for (std::string& prefix : holds) sites->setHold(std::move(prefix), true);

  // A null context means the default one, to which g_unix_signal_add attaches its sources.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint term = g_unix_signal_add(SIGTERM, quit, loop);
  const guint interrupt = g_unix_signal_add(SIGINT, quit, loop);

  std::printf("%s\n", sites->baseUrl().c_str());
  // A stdout that is a pipe is fully buffered; without the flush a parent process would wait for
  // the URL while the loop runs.
  std::fflush(stdout);

  g_main_loop_run(loop);

  g_source_remove(term);
  g_source_remove(interrupt);
  sites.reset();
  g_main_loop_unref(loop);
  return EXIT_SUCCESS;
}

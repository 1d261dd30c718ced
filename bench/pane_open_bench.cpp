// SPDX-License-Identifier: GPL-3.0-or-later

// The first catalogue opening against later ones, with the pane warmed after the window is
// shown and without; and the time until the splash is on screen, with the warm-up asked for
// and without. Every figure comes from a fresh process (WebKit's processes start once per
// process), cold and warm children taking turns in one run.

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "browser/session.h"
#include "gui_pump.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kChildren = 5;  // of each kind
constexpr int kLater = 5;
constexpr double kTarget = 1.5;
const char* self = nullptr;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- children ----

double openMs(Form1& form, const std::u16string& url) {
  const auto start = Clock::now();
  return benchgui::loadPane(form, url, 20s) ? msSince(start) : -1;
}

int openChild(bool warm) {
  if (!tk::initToolkit()) return 1;
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  if (warm) form->Wb().warmUpWhenShown();
  form->window().show();
  benchgui::pumpFor(1500ms);  // the reader looks at the window before opening anything
  std::vector<std::u16string> catalogues;
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  for (int id : book.sites) {
    catalogues.push_back(ModPub::FromUtf8(
        sites.baseUrl() + sample::siteCataloguePath(sample::siteById(id)->slug, book.id)));
  }
  const double first = openMs(*form, catalogues[0]);
  std::vector<double> later;
  for (int i = 1; i <= kLater; ++i) {
    later.push_back(openMs(
        *form, catalogues[i % catalogues.size()] + u"?n=" + ModPub::FromUtf8(std::to_string(i))));
  }
  std::printf("first=%.3f later=%.3f\n", first, median(later));
  form.reset();
  setEndpoints(defaultEndpoints());
  return first < 0 ? 1 : 0;
}

int splashChild(bool warm, bool rules, Clock::time_point begun) {
  if (!rules) browser::setContentBlocking(false);
  if (!tk::initToolkit()) return 1;
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  char dir[] = "/tmp/talvenor-splash-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string lock = std::string(dir) + "/talvenor.lock";
  ModMain::Started started = ModMain::Start(lock);
  if (!started.splash) return 1;
  if (warm) started.main->Wb().warmUpWhenShown();
  GtkWidget* splash = GTK_WIDGET(started.splash->window().gtk().gobj());
  benchgui::pumpUntil([&] { return gtk_widget_get_mapped(splash); }, 20s);
  std::printf("splash=%.3f\n", msSince(begun));
  started = ModMain::Started();
  std::remove(lock.c_str());
  rmdir(dir);
  setEndpoints(defaultEndpoints());
  return 0;
}

// ---- the parent ----

std::string runChild(const std::string& mode) {
  std::string out;
  FILE* p = popen((std::string("'") + self + "' --child=" + mode + " 2>/dev/null").c_str(), "r");
  char line[256];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) out += line;
  if (p != nullptr) pclose(p);
  return out;
}

double field(const std::string& out, const char* name) {
  const std::size_t at = out.find(std::string(name) + "=");
  return at == std::string::npos ? -1 : std::atof(out.c_str() + at + std::string(name).size() + 1);
}

struct Figures {
  double coldFirst = 0, warmFirst = 0, coldLater = 0, warmLater = 0;
  double splashCold = 0, splashWarm = 0, splashNoRules = 0;
} figures;

void BM_FirstCatalogueAgainstLater(benchmark::State& state) {
  std::vector<double> coldFirst, warmFirst, coldLater, warmLater, splashCold, splashWarm,
      splashNoRules;
  for (auto _ : state) {
    for (int i = 0; i < kChildren; ++i) {
      for (const bool warm : {false, true}) {
        const std::string out = runChild(warm ? "open-warm" : "open-cold");
        const double first = field(out, "first"), later = field(out, "later");
        if (first <= 0 || later <= 0) {
          state.SkipWithError(("a child failed: " + out).c_str());
          return;
        }
        (warm ? warmFirst : coldFirst).push_back(first);
        (warm ? warmLater : coldLater).push_back(later);
        const double splash = field(runChild(warm ? "splash-warm" : "splash-cold"), "splash");
        if (splash > 0) (warm ? splashWarm : splashCold).push_back(splash);
      }
      const double bare = field(runChild("splash-norules"), "splash");
      if (bare > 0) splashNoRules.push_back(bare);
    }
  }
  figures = {median(coldFirst),  median(warmFirst),  median(coldLater),    median(warmLater),
             median(splashCold), median(splashWarm), median(splashNoRules)};
  state.counters["cold_first_ms"] = figures.coldFirst;
  state.counters["cold_later_ms"] = figures.coldLater;
  state.counters["warm_first_ms"] = figures.warmFirst;
  state.counters["warm_later_ms"] = figures.warmLater;
  state.counters["warm_first_vs_later"] = figures.warmFirst / figures.warmLater;
  state.counters["cold_first_vs_later"] = figures.coldFirst / figures.coldLater;
  state.counters["splash_without_warmup_ms"] = figures.splashCold;
  state.counters["splash_with_warmup_ms"] = figures.splashWarm;
  state.counters["splash_without_rules_ms"] = figures.splashNoRules;
}

BENCHMARK(BM_FirstCatalogueAgainstLater)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const auto begun = Clock::now();
  self = argv[0];
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--child=open-cold") return openChild(false);
    if (arg == "--child=open-warm") return openChild(true);
    if (arg == "--child=splash-cold") return splashChild(false, true, begun);
    if (arg == "--child=splash-warm") return splashChild(true, true, begun);
    if (arg == "--child=splash-norules") return splashChild(false, false, begun);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (figures.warmLater > 0) {
    const double warm = figures.warmFirst / figures.warmLater;
    std::printf(
        "first catalogue opening: %.1f ms warmed, %.1f ms cold; later openings %.1f / %.1f ms\n"
        "first vs later, warmed %.2f (target <= %.1f: %s), cold %.2f\n"
        "splash on screen after %.1f ms with the warm-up asked for, %.1f ms without (%.2f)\n"
        "splash with the rule list %.1f ms, with blocking off (no rules) %.1f ms (%.2f)\n",
        figures.warmFirst, figures.coldFirst, figures.warmLater, figures.coldLater, warm, kTarget,
        warm <= kTarget ? "met" : "MISSED", figures.coldFirst / figures.coldLater,
        figures.splashWarm, figures.splashCold, figures.splashWarm / figures.splashCold,
        figures.splashCold, figures.splashNoRules, figures.splashCold / figures.splashNoRules);
  }
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later

// The first catalogue opening against later ones, through a real start: the splash, its
// dismissal, the main window, a search and a lookup, then a double-click on a site, timed to
// the end of the first frame that shows the catalogue in the pane. Once with the pane warmed
// while the splash is on screen, as the tool starts, and once without any warm-up; and the
// time until the splash is on screen in both. Every figure comes from a fresh process
// (WebKit's processes start once per process), the two kinds taking turns.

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
constexpr double kTarget = 1.2;
const char* self = nullptr;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- children ----

// A double-click on a site row, until the end of the first frame that shows its catalogue.
double openMs(Form1& form, benchgui::Frames& frames, benchgui::PaneFrames& pane, int row) {
  pane.expectOtherThan(ModPub::ToUtf8(form.Wb().currentAddress()));
  frames.seen.reset();
  frames.watch = [&] { return !form.PicBook().isVisible() && pane.shown; };
  const auto start = Clock::now();
  benchgui::doubleClick(form.List2(), row);
  const bool painted = benchgui::pumpUntil([&] { return frames.seen.has_value(); }, 20s);
  frames.watch = nullptr;
  return painted ? std::chrono::duration<double, std::milli>(*frames.seen - start).count() : -1;
}

int startChild(bool warm, Clock::time_point begun) {
  if (!tk::initToolkit()) return 1;
  benchgui::MessagesToStderr messages;
  sample::SampleSites sites(0);
  setEndpoints(sites.endpoints());
  char dir[] = "/tmp/talvenor-start-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string lock = std::string(dir) + "/talvenor.lock";
  int status = 1;
  {
    ModMain::Started started =
        ModMain::Start(lock, warm ? ModMain::PaneWarmUp::DuringSplash : ModMain::PaneWarmUp::None);
    if (!started.splash || !started.main) return 1;
    GtkWidget* splash = GTK_WIDGET(started.splash->window().gtk().gobj());
    benchgui::pumpUntil([&] { return gtk_widget_get_mapped(splash); }, 20s);
    const double splashMs = msSince(begun);
    benchgui::pumpFor(1500ms);  // the reader reads the splash
    started.splash->Command1_Click();
    Form1& form = *started.main;
    GtkWidget* window = GTK_WIDGET(form.window().gtk().gobj());
    benchgui::pumpUntil([&] { return gtk_widget_get_mapped(window); }, 20s);
    benchgui::pumpFor(500ms);
    // A search and a lookup, as the reader makes them before the first opening.
    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    form.Text1().setText(ModPub::FromUtf8(std::string(book.title)));
    form.OpSH().setValue(true);
    form.Command1_Click();
    form.List1().select(0);
    form.List1_DblClick();
    const int sitesListed = form.List2().count();
    benchgui::Frames frames(form.window().gtk());
    benchgui::PaneFrames pane(form.Wb().Object());
    benchgui::pumpFor(300ms);
    const double first = sitesListed > 1 ? openMs(form, frames, pane, 0) : -1;
    std::vector<double> later;
    for (int i = 1; i <= kLater && first > 0; ++i) {
      benchgui::pumpFor(300ms);
      later.push_back(openMs(form, frames, pane, 1 + (i - 1) % (sitesListed - 1)));
    }
    std::printf("splash=%.3f first=%.3f later=%.3f\n", splashMs, first, median(later));
    status = first > 0 && median(later) > 0 ? 0 : 1;
  }
  std::remove(lock.c_str());
  rmdir(dir);
  setEndpoints(defaultEndpoints());
  return status;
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
  double splashCold = 0, splashWarm = 0;
} figures;

void BM_FirstCatalogueAgainstLater(benchmark::State& state) {
  std::vector<double> coldFirst, warmFirst, coldLater, warmLater, splashCold, splashWarm;
  for (auto _ : state) {
    for (int i = 0; i < kChildren; ++i) {
      for (const bool warm : {false, true}) {
        const std::string out = runChild(warm ? "start-warm" : "start-cold");
        const double first = field(out, "first"), later = field(out, "later");
        const double splash = field(out, "splash");
        if (first <= 0 || later <= 0 || splash <= 0) {
          state.SkipWithError(("a child failed: " + out).c_str());
          return;
        }
        (warm ? warmFirst : coldFirst).push_back(first);
        (warm ? warmLater : coldLater).push_back(later);
        (warm ? splashWarm : splashCold).push_back(splash);
      }
    }
  }
  figures = {median(coldFirst), median(warmFirst),  median(coldLater),
             median(warmLater), median(splashCold), median(splashWarm)};
  state.counters["cold_first_ms"] = figures.coldFirst;
  state.counters["cold_later_ms"] = figures.coldLater;
  state.counters["warm_first_ms"] = figures.warmFirst;
  state.counters["warm_later_ms"] = figures.warmLater;
  state.counters["warm_first_vs_later"] = figures.warmFirst / figures.warmLater;
  state.counters["cold_first_vs_later"] = figures.coldFirst / figures.coldLater;
  state.counters["splash_without_warmup_ms"] = figures.splashCold;
  state.counters["splash_with_warmup_ms"] = figures.splashWarm;
  state.counters["target_first_vs_later_max"] = kTarget;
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
    if (arg == "--child=start-cold") return startChild(false, begun);
    if (arg == "--child=start-warm") return startChild(true, begun);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (figures.warmLater > 0) {
    const double warm = figures.warmFirst / figures.warmLater;
    std::printf(
        "double-click -> pane painted: first opening %.1f ms warmed during the splash, %.1f ms "
        "without warm-up; later openings %.1f / %.1f ms\n"
        "first vs later, warmed %.2f (target <= %.1f: %s), without warm-up %.2f\n"
        "splash on screen after %.1f ms with the warm-up, %.1f ms without (%.2f)\n",
        figures.warmFirst, figures.coldFirst, figures.warmLater, figures.coldLater, warm, kTarget,
        warm <= kTarget ? "met" : "MISSED", figures.coldFirst / figures.coldLater,
        figures.splashWarm, figures.splashCold, figures.splashWarm / figures.splashCold);
  }
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later

// The first catalogue opening against later ones, through a real start: the splash, its
// dismissal, the main window, a search and a lookup, then a double-click on a site, timed to
// the end of the first frame that shows the catalogue in the pane. Once with the pane warmed
// while the splash is on screen, as the tool starts, and once without any warm-up; and the
// time until the splash is on screen in both. Beside them, WebKit's own floor: a plain window
// holding a plain web view of the pane's size, warmed the same way at the same moment, opening
// the same catalogues. Every figure comes from a fresh process (WebKit's processes start once
// per process), the kinds taking turns.

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "browser/session.h"
#include "browser/webbrowser.h"
#include "gui_pump.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/temporary_folder.h"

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
    const auto shown = Clock::now();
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
    // What the plain view's run copies: the pane's size, and how long after the window was
    // shown the first opening came.
    GtkWidget* view = GTK_WIDGET(form.Wb().Object());
    std::printf("width=%d height=%d lead=%.3f\n", gtk_widget_get_width(view),
                gtk_widget_get_height(view), msSince(shown));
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

// The same openings in a plain web view: a plain window, the pane's size, its own
// ephemeral session, none of the tool's scripts, filters or settings. A small window stands
// in for the splash; the view is warmed with the pane's warm-up page once that window is
// shown, and shown itself once that window goes, as the pane is.
struct PlainView {
  Gtk::Window splash, window;
  Gtk::Label splashText{"Talvenor"};
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr)));

  PlainView(int width, int height) {
    splash.set_child(splashText);
    splash.set_default_size(400, 300);
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    window.set_child(*Glib::wrap(GTK_WIDGET(view)));
  }
  ~PlainView() {
    window.unset_child();
    g_object_unref(view);
    g_object_unref(session);
  }
  PlainView(const PlainView&) = delete;
  PlainView& operator=(const PlainView&) = delete;

  void warmUp() {
    webkit_web_view_load_html(view, browser::warmUpPage(), "about:blank");
    webkit_network_session_prefetch_dns(session, "localhost");
  }

  double openMs(benchgui::Frames& frames, benchgui::PaneFrames& pane, const std::string& url) {
    const char* before = webkit_web_view_get_uri(view);
    pane.expectOtherThan(before != nullptr ? before : "");
    frames.seen.reset();
    frames.watch = [&] { return pane.shown; };
    const auto start = Clock::now();
    webkit_web_view_load_uri(view, url.c_str());
    const bool painted = benchgui::pumpUntil([&] { return frames.seen.has_value(); }, 20s);
    frames.watch = nullptr;
    return painted ? std::chrono::duration<double, std::milli>(*frames.seen - start).count() : -1;
  }
};

int plainChild(bool warm, int width, int height, double lead, Clock::time_point begun) {
  if (!tk::initToolkit()) return 1;
  sample::SampleSites sites(0);
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  std::vector<std::string> catalogues;
  for (const int id : book.sites) {
    catalogues.push_back(sites.baseUrl() +
                         sample::siteCataloguePath(sample::siteById(id)->slug, book.id));
  }
  if (catalogues.size() < 2) return 1;
  PlainView plain(width, height);
  // As the pane: warmed from an idle callback after the frame that shows the splash.
  if (warm) {
    plain.splash.signal_map().connect(
        [&] { Glib::signal_idle().connect_once([&] { plain.warmUp(); }, Glib::PRIORITY_LOW); });
  }
  plain.splash.present();
  benchgui::pumpUntil([&] { return plain.splash.get_mapped(); }, 20s);
  const double splashMs = msSince(begun);
  benchgui::pumpFor(1500ms);
  plain.splash.hide();
  plain.window.present();
  benchgui::pumpUntil([&] { return plain.window.get_mapped(); }, 20s);
  benchgui::pumpFor(500ms);
  benchgui::Frames frames(plain.window);
  benchgui::PaneFrames pane(plain.view);
  benchgui::pumpFor(std::chrono::milliseconds(static_cast<long>(lead)));
  const double first = plain.openMs(frames, pane, catalogues[0]);
  std::vector<double> later;
  for (int i = 1; i <= kLater && first > 0; ++i) {
    benchgui::pumpFor(300ms);
    later.push_back(plain.openMs(frames, pane, catalogues[1 + (i - 1) % (catalogues.size() - 1)]));
  }
  std::printf("splash=%.3f first=%.3f later=%.3f\n", splashMs, first, median(later));
  return first > 0 && median(later) > 0 ? 0 : 1;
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

// The kinds of child, in the order each round runs them; the plain view's take the pane's
// size and lead from the tool's run before them.
struct Kind {
  const char* mode;
  const char* name;
  bool plain;
  std::vector<double> first, later, splash;
  double firstVsLater() const { return median(first) / median(later); }
};
std::vector<Kind> kinds = {
    {"start-cold", "tool, no warm-up", false, {}, {}, {}},
    {"start-warm", "tool, warmed during the splash", false, {}, {}, {}},
    {"plain-cold", "plain view, no warm-up", true, {}, {}, {}},
    {"plain-warm", "plain view, warmed as the pane", true, {}, {}, {}},
};

Kind& kind(const char* mode) {
  for (Kind& k : kinds) {
    if (std::string(k.mode) == mode) return k;
  }
  throw std::logic_error(mode);
}

void BM_FirstCatalogueAgainstLater(benchmark::State& state) {
  for (Kind& k : kinds) k.first.clear(), k.later.clear(), k.splash.clear();
  for (auto _ : state) {
    for (int i = 0; i < kChildren; ++i) {
      std::string pane;
      for (Kind& k : kinds) {
        const std::string out = runChild(k.plain ? k.mode + pane : std::string(k.mode));
        const double first = field(out, "first"), later = field(out, "later");
        const double splash = field(out, "splash");
        if (first <= 0 || later <= 0 || splash <= 0) {
          state.SkipWithError((std::string("a child failed: ") + k.mode + ": " + out).c_str());
          return;
        }
        if (!k.plain) {
          pane = ":" + std::to_string(static_cast<int>(field(out, "width"))) + ":" +
                 std::to_string(static_cast<int>(field(out, "height"))) + ":" +
                 std::to_string(field(out, "lead"));
        }
        k.first.push_back(first);
        k.later.push_back(later);
        k.splash.push_back(splash);
      }
    }
  }
  const Kind& cold = kind("start-cold");
  const Kind& warm = kind("start-warm");
  state.counters["cold_first_ms"] = median(cold.first);
  state.counters["cold_later_ms"] = median(cold.later);
  state.counters["warm_first_ms"] = median(warm.first);
  state.counters["warm_later_ms"] = median(warm.later);
  state.counters["warm_first_vs_later"] = warm.firstVsLater();
  state.counters["cold_first_vs_later"] = cold.firstVsLater();
  state.counters["splash_without_warmup_ms"] = median(cold.splash);
  state.counters["splash_with_warmup_ms"] = median(warm.splash);
  state.counters["plain_cold_first_vs_later"] = kind("plain-cold").firstVsLater();
  state.counters["plain_warm_first_vs_later"] = kind("plain-warm").firstVsLater();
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
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--child=start-cold") return startChild(false, begun);
    if (arg == "--child=start-warm") return startChild(true, begun);
    int width = 0, height = 0;
    double lead = 0;
    char warm[8] = {};
    if (std::sscanf(arg.c_str(), "--child=plain-%4[a-z]:%d:%d:%lf", warm, &width, &height, &lead) ==
        4) {
      return plainChild(std::string(warm) == "warm", width, height, lead, begun);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  const Kind& warm = kind("start-warm");
  if (!warm.later.empty()) {
    std::printf(
        "double-click (plain view: load_uri) -> pane painted, medians of %zu fresh "
        "processes each:\n",
        warm.first.size());
    for (const Kind& k : kinds) {
      std::printf("  %-34s first %6.1f ms, later %6.1f ms, first vs later %.2f\n", k.name,
                  median(k.first), median(k.later), k.firstVsLater());
    }
    std::printf(
        "first vs later, tool warmed %.2f (target <= %.1f: %s)\n"
        "splash on screen after %.1f ms with the warm-up, %.1f ms without (%.2f)\n",
        warm.firstVsLater(), kTarget, warm.firstVsLater() <= kTarget ? "met" : "MISSED",
        median(warm.splash), median(kind("start-cold").splash),
        median(warm.splash) / median(kind("start-cold").splash));
  }
  benchmark::Shutdown();
  return 0;
}

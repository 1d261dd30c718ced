// SPDX-License-Identifier: GPL-3.0-or-later

// Every command as a person sees it: a synthetic click or double-click through the toolkit
// on the shown main window, until the end of the first frame the window's frame clock paints
// with the command's result (the final list, or the catalogue drawn in the pane). Beside
// each, in the same round, the floor: the pages the command asked for, fetched one after the
// other with ModPub::GetHtml. The sample sites answer every page after 100 ms from a thread
// of their own, so the window's main loop is not also the server's.
//
// Reported per command: the medians of both, their difference beside one frame interval
// (the goal: no more than the network plus one frame), their ratio, and how long after the
// click the first request reached the server (goal: 2 ms). Last, the same opening in a plain
// web view: WebKit's own share of an opening.

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/form1.h"
#include "gui_pump.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/temporary_folder.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ModPub::FromUtf8;

constexpr auto kPageDelay = 100ms;
constexpr int kRounds = 7;
constexpr double kFirstRequestGoalMs = 2.0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The sample sites on a thread with its own main context.
class ServerThread {
 public:
  ServerThread() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
    if (!failure_.empty()) {
      thread_.join();
      throw std::runtime_error(failure_);
    }
  }
  ~ServerThread() {
    call([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Runs fn on the server's thread and waits for it.
  void call(const std::function<void()>& fn) {
    struct Call {
      const std::function<void()>* fn = nullptr;
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
    } c;
    c.fn = &fn;
    g_main_context_invoke(
        context_,
        [](gpointer p) -> gboolean {
          auto* call = static_cast<Call*>(p);
          (*call->fn)();
          std::lock_guard lock(call->mutex);
          call->finished = true;
          call->done.notify_one();
          return G_SOURCE_REMOVE;
        },
        &c);
    std::unique_lock lock(c.mutex);
    c.done.wait(lock, [&] { return c.finished; });
  }
  sample::SampleSites& sites() { return *sites_; }  // inside call() only
  const Endpoints& endpoints() const { return endpoints_; }
  const std::string& base() const { return base_; }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    try {
      sites_ = std::make_unique<sample::SampleSites>(0);
      for (const char* prefix : {"/soshu/", "/sodu/", "/sites/"}) {
        sites_->setDelay(prefix, kPageDelay);
      }
      endpoints_ = sites_->endpoints();
      base_ = sites_->baseUrl();
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
    loop_ = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      context_ = context;
      started_ = true;
      ready_.notify_one();
    }
    if (failure_.empty()) g_main_loop_run(loop_);
    sites_.reset();
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::string failure_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<sample::SampleSites> sites_;
  Endpoints endpoints_;
  std::string base_;
};

struct Sample {
  double windowMs = 0, floorMs = 0, firstRequestMs = 0;
  int pages = 0;
};

struct Figures {
  std::vector<double> window, floor, firstRequest;
  int pages = 0;
};

struct Scene {
  Scene() {
    if (!tk::initToolkit()) throw std::runtime_error("no display");
    // Every opening loads its catalogue from the network, as a first opening does.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    setEndpoints(server.endpoints());
    form = std::make_unique<Form1>();
    form->Form_Load();
    form->window().show();
    if (!benchgui::pumpUntil([&] { return form->window().gtk().get_mapped(); }, 10s)) {
      throw std::runtime_error("the window was not shown");
    }
    benchgui::fillScreen(form->window().gtk());
    benchgui::pumpFor(1s);
    frames = std::make_unique<benchgui::Frames>(form->window().gtk());
  }
  ~Scene() {
    frames.reset();
    form.reset();
    setEndpoints(defaultEndpoints());
  }

  // One command: what comes before it (untimed), the click, and when its result is shown:
  // the end of the first frame painted with the final result, or the command's end when
  // that frame came before it (a last page that adds nothing paints nothing new).
  Sample run(const std::function<void()>& before, const std::function<void()>& click,
             const std::function<bool()>& shown) {
    before();
    benchgui::pumpFor(300ms);  // the window at rest, as after a reader's pause
    server.call([&] { server.sites().clearRequests(); });
    Sample s;
    frames->seen.reset();
    frames->watch = shown;
    std::optional<Clock::time_point> ended;
    const Clock::time_point t0 = Clock::now();
    click();
    // The command runs inside one dispatch of this loop (its waits nest), so the first time
    // the loop sees the result with no command running is the command's end.
    const bool over = benchgui::pumpUntil(
        [&] {
          if (!ended && Form1::commandsRunning() == 0 && shown()) ended = Clock::now();
          return ended && frames->seen;
        },
        20s);
    frames->watch = nullptr;
    if (!over) {
      throw std::runtime_error("the command did not end (" +
                               std::to_string(Form1::commandsRunning()) + " running, " +
                               std::to_string(form->List1().count()) + " titles, " +
                               std::to_string(form->List2().count()) + " sites)");
    }
    s.windowMs = ms(std::max(*frames->seen, *ended) - t0);
    fetchFloor(s, t0);
    benchgui::pumpUntil([] { return Form1::commandsRunning() == 0; }, 5s);
    return s;
  }

  // From the pages asked for since t0: when the first reached the server, and the floor,
  // the same pages fetched one after the other as plain fetches.
  void fetchFloor(Sample& s, Clock::time_point t0) {
    std::vector<std::string> paths;
    std::vector<Clock::time_point> times;
    server.call([&] {
      paths = server.sites().requests();
      times = server.sites().requestTimes();
    });
    if (paths.empty()) throw std::runtime_error("nothing was asked for");
    s.firstRequestMs = ms(times.front() - t0);
    s.pages = static_cast<int>(paths.size());
    const Clock::time_point f0 = Clock::now();
    for (const std::string& path : paths) {
      benchmark::DoNotOptimize(ModPub::GetHtml(FromUtf8(server.base() + path)));
    }
    s.floorMs = ms(Clock::now() - f0);
  }

  ServerThread server;
  benchgui::MessagesToStderr messages;
  std::unique_ptr<Form1> form;
  std::unique_ptr<benchgui::Frames> frames;
};

benchgui::SharedScene<Scene> sharedScene;

Scene* scene(benchmark::State& state) { return sharedScene.get(state); }

// ---- the commands ----

enum class Engine { SoShu, SoDu };

void choose(Form1& form, Engine engine, std::string_view query) {
  form.Text1().setText(FromUtf8(std::string(query)));
  (engine == Engine::SoShu ? form.OpSH() : form.OpSD()).setValue(true);
}

// What a press and release of the mouse button emits (activating the button would hold it
// down for a quarter of a second first).
void clickSearch(Form1& form) { g_signal_emit_by_name(form.Command1().gtk().gobj(), "clicked"); }

int rowOf(tk::ListBox& list, std::string_view label) {
  const std::u16string wanted = FromUtf8(std::string(label));
  for (int i = 0; i < list.count(); ++i) {
    if (list.item(i).substr(0, list.item(i).find(u'\t')) == wanted) return i;
  }
  throw std::runtime_error("no row " + std::string(label));
}

const sample::Book& book() { return *sample::bookById(sample::kBookWithContinuations); }

// Search and lookup run directly, untimed, to stand the window where the timed step begins.
void searchAndChoose(Form1& form, Engine engine) {
  choose(form, engine, book().title);
  form.Command1_Click();
  form.List1().select(rowOf(form.List1(), book().title));
}

void lookUp(Form1& form, Engine engine) {
  searchAndChoose(form, engine);
  form.List1_DblClick();
  if (form.List2().count() == 0) throw std::runtime_error("no site to open");
}

bool holds(int entries, tk::ListBox& list) { return list.count() == entries; }

std::map<std::string, Figures>& results() {
  static std::map<std::string, Figures> r;
  return r;
}

void measure(benchmark::State& state, const std::string& name,
             const std::function<Sample(Scene&)>& once) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  Figures f;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      try {
        const Sample sample = once(*s);
        f.window.push_back(sample.windowMs);
        f.floor.push_back(sample.floorMs);
        f.firstRequest.push_back(sample.firstRequestMs);
        f.pages = sample.pages;
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        std::fprintf(stderr, "%s: %s (round %d)\n", name.c_str(), e.what(), round);
        return;
      }
    }
  }
  const double window = median(f.window), floor = median(f.floor);
  state.counters["window_ms"] = window;
  state.counters["floor_ms"] = floor;
  state.counters["excess_ms"] = window - floor;
  state.counters["frame_ms"] = s->frames->intervalMs();
  state.counters["ratio"] = window / floor;
  state.counters["first_request_ms"] = median(f.firstRequest);
  state.counters["pages"] = f.pages;
  results()[name] = std::move(f);
}

// The final list of a search: what the same search lists when run directly.
int searchedCount(Scene& s, Engine engine, std::string_view query) {
  choose(*s.form, engine, query);
  s.form->Command1_Click();
  return s.form->List1().count();
}

void searchBench(benchmark::State& state, const std::string& name, Engine engine,
                 std::string_view query) {
  measure(state, name, [&](Scene& s) {
    const int entries = searchedCount(s, engine, query);
    if (entries == 0) throw std::runtime_error("the search lists nothing");
    return s.run([&] { s.form->List1().clear(); }, [&] { clickSearch(*s.form); },
                 [&] { return holds(entries, s.form->List1()); });
  });
}

void BM_SoShuSearch(benchmark::State& state) {
  searchBench(state, "SoShu search", Engine::SoShu, book().title);
}
void BM_SoDuSearchOnePage(benchmark::State& state) {
  searchBench(state, "SoDu search, 1 page", Engine::SoDu, sample::kSeveralQuery);
}
void BM_SoDuSearchThreePages(benchmark::State& state) {
  searchBench(state, "SoDu search, 3 pages", Engine::SoDu, sample::kCommonQuery);
}

void lookupBench(benchmark::State& state, const std::string& name, Engine engine) {
  measure(state, name, [&](Scene& s) {
    lookUp(*s.form, engine);
    const int sites = s.form->List2().count();
    return s.run([&] { searchAndChoose(*s.form, engine); },
                 [&] { benchgui::doubleClick(s.form->List1(), s.form->List1().selectedIndex()); },
                 [&] { return holds(sites, s.form->List2()); });
  });
}

void BM_SoShuLookup(benchmark::State& state) { lookupBench(state, "SoShu lookup", Engine::SoShu); }
void BM_SoDuLookup(benchmark::State& state) {
  lookupBench(state, "SoDu lookup, 3 pages", Engine::SoDu);
}

void openingBench(benchmark::State& state, const std::string& name, Engine engine) {
  measure(state, name, [&](Scene& s) {
    benchgui::PaneFrames pane(s.form->Wb().Object());
    return s.run(
        [&] {
          lookUp(*s.form, engine);
          // Away from the catalogue, so the opening is seen to arrive.
          benchgui::loadPane(*s.form, s.server.endpoints().HotListBase + u"/", 10s);
          pane.expectOtherThan(ModPub::ToUtf8(s.form->Wb().currentAddress()));
        },
        [&] { benchgui::doubleClick(s.form->List2(), 0); },
        // The catalogue on screen: the frame that first shows it, whether or not its load
        // has ended (scripts and the page's own extras may still be running).
        [&] { return !s.form->PicBook().isVisible() && pane.shown; });
  });
}

void BM_SoShuOpening(benchmark::State& state) {
  openingBench(state, "SoShu opening", Engine::SoShu);
}
void BM_SoDuOpening(benchmark::State& state) { openingBench(state, "SoDu opening", Engine::SoDu); }

// WebKit's own part of an opening: a plain web view the size of the pane, alone in a window,
// with the pane's network session, content rules, context and settings, loading the same
// catalogue from the same sites, to the end of the first frame that shows it. What the
// tool's opening spends beyond this is the tool's.
void BM_PlainViewOpening(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  lookUp(*s->form, Engine::SoDu);
  const std::u16string entry = s->form->List2().item(0);
  const std::string link = ModPub::ToUtf8(entry.substr(entry.find(u'\t') + 1));
  const std::string away = ModPub::ToUtf8(s->server.endpoints().HotListBase + u"/");
  WebKitWebView* pane = s->form->Wb().Object();
  Gtk::Window window;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "network-session", webkit_web_view_get_network_session(pane),
      "user-content-manager", webkit_web_view_get_user_content_manager(pane), "web-context",
      webkit_web_view_get_context(pane), "settings", webkit_web_view_get_settings(pane), nullptr));
  window.set_child(*Glib::wrap(GTK_WIDGET(view)));
  window.set_default_size(s->form->Wb().widget().get_width(), s->form->Wb().widget().get_height());
  window.present();
  benchgui::pumpUntil([&] { return window.get_mapped(); }, 10s);
  const auto loaded = [&](const std::string& uri) {
    return benchgui::pumpUntil(
        [&] {
          const char* at = webkit_web_view_get_uri(view);
          return !webkit_web_view_is_loading(view) && at != nullptr && uri == at;
        },
        10s);
  };
  webkit_web_view_load_uri(view, link.c_str());  // as the tool's pane, warm before timing
  loaded(link);
  benchgui::Frames frames(window);
  measure(state, "plain web view opening", [&](Scene& scene) {
    webkit_web_view_load_uri(view, away.c_str());
    loaded(away);
    benchgui::pumpFor(300ms);
    benchgui::PaneFrames shown(view);
    shown.expectOtherThan(away);
    frames.seen.reset();
    frames.watch = [&] { return shown.shown; };
    scene.server.call([&] { scene.server.sites().clearRequests(); });
    const Clock::time_point t0 = Clock::now();
    webkit_web_view_load_uri(view, link.c_str());
    const bool painted = benchgui::pumpUntil([&] { return frames.seen.has_value(); }, 20s);
    frames.watch = nullptr;
    if (!painted) throw std::runtime_error("the plain view did not show the catalogue");
    Sample sample;
    sample.windowMs = ms(*frames.seen - t0);
    scene.fetchFloor(sample, t0);
    loaded(link);
    return sample;
  });
}

BENCHMARK(BM_SoShuSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoDuSearchOnePage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoDuSearchThreePages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoShuLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoDuLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoShuOpening)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoDuOpening)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainViewOpening)->Iterations(1)->Unit(benchmark::kMillisecond);

void printSummary() {
  if (results().empty() || !sharedScene.existing()) return;
  const double frame = sharedScene.existing()->frames->intervalMs();
  std::printf(
      "click -> painted through the window, against the same pages fetched in turn "
      "(medians of %d rounds; one frame = %.1f ms)\n",
      kRounds, frame);
  for (const auto& [name, f] : results()) {
    const double window = median(f.window), floor = median(f.floor);
    const double first = median(f.firstRequest);
    std::printf(
        "  %-22s %d pages: window %.1f ms, floor %.1f ms, excess %.1f ms (goal <= %.1f: %s), "
        "ratio %.2f; first request after %.2f ms (goal <= %.1f: %s)\n",
        name.c_str(), f.pages, window, floor, window - floor, frame,
        window - floor <= frame ? "met" : "MISSED", window / floor, first, kFirstRequestGoalMs,
        first <= kFirstRequestGoalMs ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  sharedScene.reset();
  benchmark::Shutdown();
  return 0;
}

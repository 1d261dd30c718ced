// SPDX-License-Identifier: GPL-3.0-or-later

// CPU the tool burns while it sits idle with a page shown, in three states measured one after
// another in the same process and window: the pop-up sweep never started, the sweep enabled
// with nothing to sweep, and, for reference, a plain 10 ms timeout that is always armed (what
// a sweep that never sleeps would cost).
//
// The process CPU clock counts every thread of this process but not WebKit's web and network
// processes; those do not see the sweep timer, so they are left out on purpose. The main
// thread's own clock and the main loop's wake-ups are reported beside it: that is where the
// sweep's ticks would show.
//
// Then the window filling the screen with the caret blinking in the search box, against a
// plain gtkmm window of the same size with the same kinds of widgets and the same page, its
// caret blinking in its entry: the two in turns, each alone on the screen, each caret
// blinking all through its count, and the frames each paints beside its CPU. Then the same
// once both carets have stopped, when neither window should paint at all. There the X
// server's CPU and the web processes' are added to this process's: drawing a frame may cost
// in any of them. Run it under a window manager (openbox) so both windows are really
// maximised.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "gui_pump.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/temporary_folder.h"

namespace {

using namespace std::chrono_literals;

// The process's idle figure is mostly WebKit's memory pressure monitor, a thread that wakes
// every 5 s for about a millisecond; a whole number of its periods in each window gives each
// state the same share of it.
constexpr auto kIdle = 10s;
constexpr double kSweepTarget = 2.5;

double clockSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The main window as a reader leaves it: hot list loaded, shown, a catalogue page in the pane.
struct Scene {
  Scene() {
    if (!tk::initToolkit()) throw std::runtime_error("no display");
    setEndpoints(sites.endpoints());
    form = std::make_unique<Form1>();
    form->Form_Load();
    if (form->LV().count() == 0) throw std::runtime_error("hot list did not load");
    form->window().show();
    const std::u16string page = ModPub::FromUtf8(sites.baseUrl() + "/sites/qingyun/book/1/");
    if (!benchgui::loadPane(*form, page, 20s)) throw std::runtime_error("page did not load");
    // Let the first paint, the view's own start-up timers and the loads' aftermath pass.
    benchgui::pumpFor(3s);
  }
  ~Scene() {
    form.reset();
    setEndpoints(defaultEndpoints());
  }

  sample::SampleSites sites{0};
  benchgui::MessagesToStderr messages;
  std::unique_ptr<Form1> form;
};

benchgui::SharedScene<Scene> sharedScene;

Scene* scene(benchmark::State& state) { return sharedScene.get(state); }

struct Load {
  double cpu = 0, wall = 0;
  double mainThreadCpu = 0;  // where the sweep's ticks would run
  double displayCpu = 0;     // the X server's, which draws what the window sends it
  double webCpu = 0;         // WebKit's web processes'
  long wakeups = 0;
  double cpuPerWall() const { return cpu / wall; }
  // What the window costs the machine: this process, the X server and the web processes.
  double allPerWall() const { return (cpu + displayCpu + webCpu) / wall; }
};

// user + system CPU seconds of a process, from /proc/PID/stat; 0 when it cannot be read.
double processCpuSeconds(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; rest >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processes whose command name starts with prefix and, when given, whose command line holds
// argument (the display's name, for the X server).
std::vector<std::string> processesNamed(const std::string& prefix,
                                        const std::string& argument = {}) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind(prefix, 0) != 0) continue;
    if (!argument.empty()) {
      std::ifstream cmdline("/proc/" + pid + "/cmdline");
      std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      bool holds = false;
      for (std::size_t at = 0; at < args.size();) {
        const std::size_t end = args.find('\0', at);
        holds = holds || args.substr(at, end - at) == argument;
        at = end == std::string::npos ? args.size() : end + 1;
      }
      if (!holds) continue;
    }
    found.push_back(pid);
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

// The parent of a process, "" when it cannot be read.
std::string parentOf(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state, parent;
  rest >> state >> parent;
  return parent;
}

bool descendsFromThis(std::string pid) {
  const std::string self = std::to_string(getpid());
  for (int depth = 0; depth < 16 && !pid.empty() && pid != "0" && pid != "1"; ++depth) {
    pid = parentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

struct CpuClock {
  std::vector<std::string> pids;
  std::map<std::string, double> start;
  explicit CpuClock(std::vector<std::string> p) : pids(std::move(p)) {
    for (const std::string& pid : pids) start[pid] = processCpuSeconds(pid);
  }
  // CPU since the start, of the processes still there.
  double elapsed() const {
    double total = 0;
    for (const std::string& pid : pids) {
      const double now = processCpuSeconds(pid);
      if (now > 0) total += now - start.at(pid);
    }
    return total;
  }
};

std::vector<std::string> displayServer() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? processesNamed("Xvfb", display) : std::vector<std::string>{};
}

// Lets the main loop block for kIdle; nothing but the state under test may wake it.
Load idle() {
  Load load;
  bool over = false;
  Glib::signal_timeout().connect_once([&over] { over = true; }, static_cast<unsigned>(kIdle / 1ms));
  const double cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double thread0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
  std::vector<std::string> web = processesNamed("WebKitWebProces");
  std::erase_if(web, [](const std::string& pid) { return !descendsFromThis(pid); });
  const CpuClock xServer(displayServer()), webProcesses(web);
  const double wall0 = clockSeconds(CLOCK_MONOTONIC);
  tk::RunUntil([&] {
    ++load.wakeups;
    return over;
  });
  load.displayCpu = xServer.elapsed();
  load.webCpu = webProcesses.elapsed();
  load.cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  load.mainThreadCpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
  load.wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
  return load;
}

std::optional<Load> neverStarted, sweepIdle, plainTimer;

// Counters of one state; beside the never-started figure when that has been measured.
void report(benchmark::State& state, const Load& load) {
  state.counters["cpu_per_wall"] = load.cpuPerWall();
  state.counters["main_thread_cpu_per_wall"] = load.mainThreadCpu / load.wall;
  state.counters["loop_wakeups_per_s"] = static_cast<double>(load.wakeups) / load.wall;
  state.counters["x_server_cpu_per_wall"] = load.displayCpu / load.wall;
  state.counters["web_cpu_per_wall"] = load.webCpu / load.wall;
  state.counters["all_cpu_per_wall"] = load.allPerWall();
  if (neverStarted && &load != &*neverStarted) {
    state.counters["ratio_vs_never_started"] = load.cpuPerWall() / neverStarted->cpuPerWall();
  }
}

void BM_IdleSweepNeverStarted(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  if (s->form->Timer1().isEnabled()) {
    state.SkipWithError("the sweep is already enabled");
    return;
  }
  for (auto _ : state) {
    neverStarted = idle();
    state.SetIterationTime(neverStarted->wall);
  }
  report(state, *neverStarted);
}

void BM_IdleSweepEnabledNothingToSweep(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  tk::Timer& sweep = s->form->Timer1();
  sweep.setEnabled(true);
  if (!sweep.isEnabled() || sweep.isArmed()) {
    state.SkipWithError("the sweep should report enabled with its timer source not armed");
    return;
  }
  Load load;
  for (auto _ : state) {
    load = idle();
    state.SetIterationTime(load.wall);
  }
  if (!sweep.isEnabled() || sweep.isArmed()) {
    state.SkipWithError("the sweep armed itself while there was nothing to sweep");
    return;
  }
  sweepIdle = load;
  report(state, *sweepIdle);
  state.counters["target_ratio_max"] = kSweepTarget;
}

void BM_IdlePlain10msTimeout(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  // Only the plain timeout differs from the never-started state.
  s->form->Timer1().setEnabled(false);
  long ticks = 0;
  auto naive = Glib::signal_timeout().connect(
      [&ticks] {
        ++ticks;
        return true;
      },
      10);
  Load load;
  for (auto _ : state) {
    load = idle();
    state.SetIterationTime(load.wall);
  }
  naive.disconnect();
  plainTimer = load;
  report(state, *plainTimer);
  state.counters["timer_ticks_per_s"] = static_cast<double>(ticks) / load.wall;
}

// ---- the caret blinking in the search box, against a plain window ----

// A plain gtkmm window beside the tool's: the same size, the same kinds of widgets (a
// picture, labels, a button, an entry with the focus, two option buttons, two lists, a grid
// and a web view showing the same page), laid out in a box, with no styling of its own.
class PlainWindow {
 public:
  PlainWindow(int width, int height, const std::string& page) {
    window_.set_default_size(width, height);
    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* left = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* right = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    left->append(*Gtk::make_managed<Gtk::Picture>(tk::bannerPicture()));
    left->append(*Gtk::make_managed<Gtk::Label>("搜索书名："));
    for (int i = 0; i < 2; ++i) {
      auto model = Gtk::StringList::create({});
      auto factory = Gtk::SignalListItemFactory::create();
      factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_child(*Gtk::make_managed<Gtk::Label>());
      });
      auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroller->set_child(
          *Gtk::make_managed<Gtk::ListView>(Gtk::SingleSelection::create(model), factory));
      scroller->set_vexpand(true);
      left->append(*scroller);
    }
    auto titles = Gtk::StringList::create({"星河旅人", "剑客行", "长夜之谜", "山海经纬"});
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      item->set_child(*Gtk::make_managed<Gtk::Label>());
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
      auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
      auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
      if (label != nullptr && text) label->set_text(text->get_string());
    });
    auto* grid = Gtk::make_managed<Gtk::GridView>(Gtk::NoSelection::create(titles), factory);
    grid->set_hexpand(true);
    top->append(*Gtk::make_managed<Gtk::Label>("热门小说"));
    top->append(*grid);
    top->append(entry_);
    top->append(*Gtk::make_managed<Gtk::CheckButton>("搜书引擎"));
    auto* other = Gtk::make_managed<Gtk::CheckButton>("搜读引擎");
    top->append(*other);
    top->append(*Gtk::make_managed<Gtk::Button>("搜书"));
    top->append(*Gtk::make_managed<Gtk::Picture>(tk::searchIconPicture()));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    Gtk::Widget* view = Glib::wrap(GTK_WIDGET(view_));
    view->set_vexpand(true);
    view->set_hexpand(true);
    right->append(*top);
    right->append(*view);
    columns->append(*left);
    columns->append(*right);
    window_.set_child(*columns);
    webkit_web_view_load_uri(view_, page.c_str());
  }
  ~PlainWindow() {
    window_.unset_child();
    g_object_unref(view_);
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;

  Gtk::Window& window() { return window_; }
  Gtk::Entry& entry() { return entry_; }
  WebKitWebView* view() { return view_; }

 private:
  Gtk::Window window_;
  Gtk::Entry entry_;
  WebKitWebView* view_ = nullptr;
};

std::optional<Load> caretTool, caretPlain, stillTool, stillPlain;
long caretToolFrames = 0, caretPlainFrames = 0, stillToolFrames = 0, stillPlainFrames = 0;
constexpr double kCaretTarget = 1.2;
// Focus to the first reading: both windows get the same, so both carets are at the same
// point of their blink when the count starts.
constexpr auto kSettle = 2s;

// The frames painted while idle, beside the CPU: the caret's blink is the only change.
struct FrameCount {
  explicit FrameCount(Gtk::Widget& w) : clock(gtk_widget_get_frame_clock(w.gobj())) {
    handler = g_signal_connect(
        clock, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<long*>(n); }), &frames);
  }
  ~FrameCount() { g_signal_handler_disconnect(clock, handler); }
  GdkFrameClock* clock;
  gulong handler = 0;
  long frames = 0;
};

// A caret stops blinking some seconds after the last key (gtk-cursor-blink-timeout, 10 s by
// default). Held for the blinking readings, so that neither window's caret stops part way
// through its count; restored after, for the readings of a caret that has stopped.
class BlinkTimeout {
 public:
  explicit BlinkTimeout(int seconds) : settings_(gtk_settings_get_default()) {
    g_object_get(settings_, "gtk-cursor-blink-timeout", &saved_, nullptr);
    g_object_set(settings_, "gtk-cursor-blink-timeout", seconds, nullptr);
  }
  ~BlinkTimeout() { g_object_set(settings_, "gtk-cursor-blink-timeout", saved_, nullptr); }
  BlinkTimeout(const BlinkTimeout&) = delete;
  BlinkTimeout& operator=(const BlinkTimeout&) = delete;

 private:
  GtkSettings* settings_;
  int saved_ = 10;
};

// The tool's window and the plain one in turns, each alone on the screen, its text box
// focused: rounds of each, so that a change in the machine's load falls on both alike.
// With blinking, the caret blinks all through each count; without, the count starts once it
// has stopped. Returns the sums of the rounds (tool, plain) and their frames.
struct Turns {
  Load tool, plain;
  long toolFrames = 0, plainFrames = 0;
  std::pair<int, int> toolSize, plainSize;  // pixels, as counted
};

void addTo(Load& sum, const Load& l) {
  sum.cpu += l.cpu;
  sum.wall += l.wall;
  sum.mainThreadCpu += l.mainThreadCpu;
  sum.displayCpu += l.displayCpu;
  sum.webCpu += l.webCpu;
  sum.wakeups += l.wakeups;
}

std::optional<Turns> inTurns(Scene& s, PlainWindow& plain, bool blinking, int rounds) {
  Gtk::Window& tool = s.form->window().gtk();
  std::optional<BlinkTimeout> held;
  if (blinking) held.emplace(600);  // GTK counts it in microseconds in an int: keep it small
  // Stopped: a timeout shorter than the settle, so the count starts on a still caret.
  std::optional<BlinkTimeout> stopped;
  if (!blinking) stopped.emplace(1);
  Turns t;
  for (int round = 0; round < rounds; ++round) {
    for (const bool isTool : {true, false}) {
      Gtk::Window& shown = isTool ? tool : plain.window();
      Gtk::Window& hidden = isTool ? plain.window() : tool;
      hidden.set_visible(false);
      shown.set_visible(true);
      // A caret blinks only in the active window: the window manager is asked to make it so.
      shown.present();
      if (!benchgui::pumpUntil([&] { return shown.is_active(); }, 5s)) return std::nullopt;
      benchgui::fillScreen(shown);  // both maximised: the same size on screen
      // The caret starts blinking when its box gains the focus: taken away first, in case
      // the box kept it from the turn before.
      shown.unset_focus();
      benchgui::pumpFor(100ms);
      (isTool ? static_cast<Gtk::Widget&>(s.form->Text1().gtk()) : plain.entry()).grab_focus();
      benchgui::pumpFor(kSettle);
      FrameCount count(shown);
      const Load l = idle();
      (isTool ? t.toolSize : t.plainSize) = {shown.get_width(), shown.get_height()};
      addTo(isTool ? t.tool : t.plain, l);
      (isTool ? t.toolFrames : t.plainFrames) += count.frames;
    }
  }
  plain.window().set_visible(false);
  tool.set_visible(true);
  return t;
}

// The plain window, made once beside the tool's, of the tool's maximised size.
std::unique_ptr<PlainWindow> plainWindow;

PlainWindow* plainBeside(Scene& s, benchmark::State& state) {
  if (plainWindow) return plainWindow.get();
  Gtk::Window& tool = s.form->window().gtk();
  benchgui::fillScreen(tool);
  s.form->Timer1().setEnabled(false);
  const int width = tool.get_width(), height = tool.get_height();
  plainWindow =
      std::make_unique<PlainWindow>(width, height, s.sites.baseUrl() + "/sites/qingyun/book/1/");
  plainWindow->window().set_visible(true);
  if (!benchgui::pumpUntil([&] { return !webkit_web_view_is_loading(plainWindow->view()); }, 20s)) {
    state.SkipWithError("the plain window's page did not load");
    return nullptr;
  }
  benchgui::pumpFor(1s);
  return plainWindow.get();
}

void reportTurns(benchmark::State& state, const Turns& t) {
  report(state, t.tool);
  state.counters["frames_per_s"] = static_cast<double>(t.toolFrames) / t.tool.wall;
  state.counters["plain_frames_per_s"] = static_cast<double>(t.plainFrames) / t.plain.wall;
  state.counters["plain_all_cpu_per_wall"] = t.plain.allPerWall();
  state.counters["plain_main_thread_cpu_per_wall"] = t.plain.mainThreadCpu / t.plain.wall;
  state.counters["tool_vs_plain"] = t.tool.allPerWall() / t.plain.allPerWall();
  state.counters["width_px"] = t.toolSize.first;
  state.counters["height_px"] = t.toolSize.second;
  state.counters["plain_width_px"] = t.plainSize.first;
  state.counters["plain_height_px"] = t.plainSize.second;
}

constexpr int kRounds = 2;

void BM_IdleCaretToolAgainstPlain(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  PlainWindow* plain = plainBeside(*s, state);
  if (plain == nullptr) return;
  std::optional<Turns> t;
  for (auto _ : state) {
    t = inTurns(*s, *plain, true, kRounds);
    if (!t) break;
    state.SetIterationTime(t->tool.wall + t->plain.wall);
  }
  if (!t) {
    state.SkipWithError("a window did not become the active one (no window manager?)");
    return;
  }
  caretTool = t->tool;
  caretPlain = t->plain;
  caretToolFrames = t->toolFrames;
  caretPlainFrames = t->plainFrames;
  reportTurns(state, *t);
  state.counters["target_ratio_max"] = kCaretTarget;
}

// Once the caret has stopped, neither window has anything to draw: frames per second near 0.
void BM_IdleCaretStoppedToolAgainstPlain(benchmark::State& state) {
  Scene* s = scene(state);
  if (s == nullptr) return;
  PlainWindow* plain = plainBeside(*s, state);
  if (plain == nullptr) return;
  std::optional<Turns> t;
  for (auto _ : state) {
    t = inTurns(*s, *plain, false, 1);
    if (!t) break;
    state.SetIterationTime(t->tool.wall + t->plain.wall);
  }
  if (!t) {
    state.SkipWithError("a window did not become the active one (no window manager?)");
    return;
  }
  stillTool = t->tool;
  stillPlain = t->plain;
  stillToolFrames = t->toolFrames;
  stillPlainFrames = t->plainFrames;
  reportTurns(state, *t);
}

void printSummary() {
  auto figure = [](const std::optional<Load>& l, auto value) {
    return l ? std::to_string(value(*l)) : std::string("not measured");
  };
  auto process = [](const Load& l) { return l.cpuPerWall(); };
  auto mainThread = [](const Load& l) { return l.mainThreadCpu / l.wall; };
  std::printf(
      "idle cpu_per_wall: never started %s, sweep enabled idle %s, plain 10 ms timeout %s"
      " (main thread alone: %s, %s, %s)\n",
      figure(neverStarted, process).c_str(), figure(sweepIdle, process).c_str(),
      figure(plainTimer, process).c_str(), figure(neverStarted, mainThread).c_str(),
      figure(sweepIdle, mainThread).c_str(), figure(plainTimer, mainThread).c_str());
  if (neverStarted && sweepIdle) {
    const double ratio = sweepIdle->cpuPerWall() / neverStarted->cpuPerWall();
    std::printf("sweep enabled idle / never started = %.2f (target <= %.1f: %s)\n", ratio,
                kSweepTarget, ratio <= kSweepTarget ? "met" : "MISSED");
  }
  if (caretTool && caretPlain) {
    const double ratio = caretTool->allPerWall() / caretPlain->allPerWall();
    std::printf(
        "caret blinking in the search box, CPU per wall of this process + X server + web "
        "processes: tool %.3f (%.3f + %.3f + %.3f), plain window %.3f (%.3f + %.3f + %.3f); "
        "tool / plain = %.2f (target <= %.1f: %s)\n",
        caretTool->allPerWall(), caretTool->cpuPerWall(), caretTool->displayCpu / caretTool->wall,
        caretTool->webCpu / caretTool->wall, caretPlain->allPerWall(), caretPlain->cpuPerWall(),
        caretPlain->displayCpu / caretPlain->wall, caretPlain->webCpu / caretPlain->wall, ratio,
        kCaretTarget, ratio <= kCaretTarget ? "met" : "MISSED");
    auto perFrame = [](const Load& l, long frames) {
      return frames > 0 ? 1000.0 * (l.cpu + l.displayCpu + l.webCpu) / static_cast<double>(frames)
                        : 0.0;
    };
    std::printf(
        "  frames per second: tool %.1f, plain %.1f; CPU ms per frame: tool %.2f, plain %.2f "
        "(tool / plain = %.2f)\n",
        static_cast<double>(caretToolFrames) / caretTool->wall,
        static_cast<double>(caretPlainFrames) / caretPlain->wall,
        perFrame(*caretTool, caretToolFrames), perFrame(*caretPlain, caretPlainFrames),
        perFrame(*caretTool, caretToolFrames) / perFrame(*caretPlain, caretPlainFrames));
  }
  if (stillTool && stillPlain) {
    std::printf(
        "caret stopped: frames per second tool %.2f, plain %.2f; CPU per wall tool %.3f, plain "
        "%.3f\n",
        static_cast<double>(stillToolFrames) / stillTool->wall,
        static_cast<double>(stillPlainFrames) / stillPlain->wall, stillTool->allPerWall(),
        stillPlain->allPerWall());
  }
  if (neverStarted && plainTimer) {
    std::printf("plain 10 ms timeout / never started = %.2f\n",
                plainTimer->cpuPerWall() / neverStarted->cpuPerWall());
  }
}

// Registered in this order, so they run in this order, on the same window.
BENCHMARK(BM_IdleSweepNeverStarted)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleSweepEnabledNothingToSweep)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePlain10msTimeout)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCaretToolAgainstPlain)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCaretStoppedToolAgainstPlain)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary();
  // The windows go before the server they talk to and before the process tears down GTK.
  plainWindow.reset();
  sharedScene.reset();
  benchmark::Shutdown();
  return 0;
}

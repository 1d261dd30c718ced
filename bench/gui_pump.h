// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the window benchmarks share: running the main loop until something happens, waiting
// for a pane to finish loading, synthetic double-clicks, the end of the frame that first shows
// a result, and keeping message boxes from blocking a run.

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/form1.h"
#include "app/toolkit.h"
#include "web/text.h"

namespace benchgui {

// Runs the main loop until done() holds or the timeout passes; returns done(). Each loop
// iteration counts one in *iterations when given.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      long* iterations = nullptr) {
  return tk::RunUntil(
      [&] {
        if (iterations != nullptr) ++*iterations;
        return done();
      },
      timeout);
}

inline void pumpFor(std::chrono::milliseconds duration, long* iterations = nullptr) {
  pumpUntil([] { return false; }, duration, iterations);
}

// Navigates the pane and waits until WebKit has finished the load.
inline bool loadPane(Form1& form, std::u16string_view url, std::chrono::milliseconds timeout) {
  form.Wb().Navigate(url);
  WebKitWebView* view = form.Wb().Object();
  return pumpUntil(
      [&] { return !webkit_web_view_is_loading(view) && form.Wb().currentAddress() == url; },
      timeout);
}

// Maximises a shown window; where no window manager does it (a bare virtual display), sizes
// the window to its monitor instead. Returns whether the window manager maximised it.
inline bool fillScreen(Gtk::Window& window) {
  window.maximize();
  if (pumpUntil([&] { return window.is_maximized(); }, std::chrono::milliseconds(1000))) {
    return true;
  }
  GdkDisplay* display = gdk_display_get_default();
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) > 0) {
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle r{};
    gdk_monitor_get_geometry(monitor, &r);
    g_object_unref(monitor);
    window.set_default_size(r.width, r.height);
  }
  int width = 0, height = 0;
  window.get_default_size(width, height);
  pumpUntil([&] { return window.get_width() >= width; }, std::chrono::milliseconds(2000));
  return false;
}

// A double-click on row index as the list view reports one: the toolkit's own handler runs.
inline void doubleClick(tk::ListBox& list, int index) {
  g_signal_emit_by_name(list.gtk().gobj(), "activate", static_cast<guint>(index));
}

// The frames the window's frame clock paints, with the time each ended.
class Frames {
 public:
  explicit Frames(Gtk::Window& window) {
    clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(&Frames::painted), this);
  }
  ~Frames() { g_signal_handler_disconnect(clock_, handler_); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // Called at the end of each frame; the first frame for which it holds is the one waited for.
  std::function<bool()> watch;
  std::optional<std::chrono::steady_clock::time_point> seen;

  double intervalMs() const {
    gint64 refresh = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(clock_, gdk_frame_clock_get_frame_time(clock_), &refresh,
                                     &presentation);
    return refresh > 0 ? static_cast<double>(refresh) / 1000.0 : 1000.0 / 60.0;
  }

 private:
  static void painted(GdkFrameClock*, gpointer self) {
    auto* f = static_cast<Frames*>(self);
    if (!f->seen && f->watch && f->watch()) f->seen = std::chrono::steady_clock::now();
  }

  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
};

// When the pane first shows a page: the first frame of its window in which the pane's view
// draws itself anew after committing the load of an address other than the one it showed
// before (the view draws itself only when its content or size changed). The load's end
// (scripts run, sub-resources fetched) may come later; what the reader sees is this frame.
// One at a time: the view's class draw function is wrapped while it lives.
class PaneFrames {
 public:
  explicit PaneFrames(WebKitWebView* view) : view_(view) {
    if (current() != nullptr) throw std::logic_error("one PaneFrames at a time");
    current() = this;
    auto* klass = GTK_WIDGET_CLASS(g_type_class_peek(WEBKIT_TYPE_WEB_VIEW));
    original() = klass->snapshot;
    klass->snapshot = &PaneFrames::snapshot;
    committed_ = g_signal_connect(view, "load-changed", G_CALLBACK(&PaneFrames::loadChanged), this);
  }
  ~PaneFrames() {
    g_signal_handler_disconnect(view_, committed_);
    GTK_WIDGET_CLASS(g_type_class_peek(WEBKIT_TYPE_WEB_VIEW))->snapshot = original();
    current() = nullptr;
  }
  PaneFrames(const PaneFrames&) = delete;
  PaneFrames& operator=(const PaneFrames&) = delete;

  // From now on, wait for a page whose address is not before.
  void expectOtherThan(std::string before) {
    before_ = std::move(before);
    committed = false;
    shown = false;
  }
  // The page committed; the view has drawn itself since.
  bool committed = false;
  bool shown = false;

 private:
  using Snapshot = void (*)(GtkWidget*, GtkSnapshot*);
  static PaneFrames*& current() {
    static PaneFrames* p = nullptr;
    return p;
  }
  static Snapshot& original() {
    static Snapshot s = nullptr;
    return s;
  }
  static void snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    original()(widget, snapshot);
    PaneFrames* p = current();
    if (p != nullptr && widget == GTK_WIDGET(p->view_) && p->committed) p->shown = true;
  }
  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* p = static_cast<PaneFrames*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && uri != nullptr && p->before_ != uri) p->committed = true;
  }

  WebKitWebView* view_ = nullptr;
  gulong committed_ = 0;
  std::string before_;
};

// A modal box would hold the run until someone closes it; print it instead.
class MessagesToStderr {
 public:
  MessagesToStderr() {
    setMessageBoxPresenter([](const MessageBoxRequest& r) {
      std::cerr << "message box: " << ModPub::ToUtf8(r.text) << '\n';
    });
  }
  ~MessagesToStderr() { setMessageBoxPresenter({}); }
  MessagesToStderr(const MessagesToStderr&) = delete;
  MessagesToStderr& operator=(const MessagesToStderr&) = delete;
};

// The scene the benchmarks of one program share: made on first use and kept until reset. A
// scene that could not be made skips every benchmark that asks for it, with the reason.
template <class Scene>
class SharedScene {
 public:
  Scene* get(benchmark::State& state) {
    if (!scene_ && failure_.empty()) {
      try {
        scene_ = std::make_unique<Scene>();
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    }
    if (!failure_.empty()) state.SkipWithError(failure_.c_str());
    return scene_.get();
  }
  Scene* existing() const { return scene_.get(); }
  void reset() { scene_.reset(); }

 private:
  std::unique_ptr<Scene> scene_;
  std::string failure_;
};

}  // namespace benchgui

// SPDX-License-Identifier: GPL-3.0-or-later

// Windows of one size, on a screen with a window manager: the frame it draws round them has
// no resize handle, so nothing but the border runs along their bottom edge.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/settings_window.h"
#include "support/gui.h"
#include "toolkit/message.h"

// From GDK's X11 backend, declared here: its header brings X11's macros, which clash with
// the toolkit's names.
extern "C" GType gdk_x11_surface_get_type(void);
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

// left, right, top, bottom, as the window manager gives them; none while it has not framed
// the window.
std::optional<std::array<long, 4>> frameExtents(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  if (surface == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type())) {
    return std::nullopt;
  }
  const std::string command = "xprop -id " + std::to_string(gdk_x11_surface_get_xid(surface)) +
                              " _NET_FRAME_EXTENTS 2>/dev/null";
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    ::pclose(p);
  }
  std::array<long, 4> e{};
  const auto equals = text.find('=');
  if (equals == std::string::npos || std::sscanf(text.c_str() + equals + 1, " %ld, %ld, %ld, %ld",
                                                 &e[0], &e[1], &e[2], &e[3]) != 4) {
    return std::nullopt;
  }
  return e;
}

// Framed with a title bar above and, below, a border as thin as the sides.
::testing::AssertionResult framedWithoutHandle(Gtk::Window& window) {
  std::optional<std::array<long, 4>> e;
  const bool settled = pumpUntil(
      [&] {
        e = frameExtents(window);
        return e && (*e)[2] > (*e)[0] && (*e)[3] == (*e)[0];
      },
      10s);
  if (settled) return ::testing::AssertionSuccess();
  if (!e) return ::testing::AssertionFailure() << "the window manager never framed the window";
  return ::testing::AssertionFailure() << "frame left " << (*e)[0] << ", right " << (*e)[1]
                                       << ", top " << (*e)[2] << ", bottom " << (*e)[3];
}

TEST(FixedFrameTest, SettingsWindowHasNoResizeHandle) {
  char dir[] = "/tmp/talvenor-frame-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  {
    SettingsWindow w(std::string(dir) + "/talvenor.conf");
    w.window().show();
    EXPECT_TRUE(framedWithoutHandle(w.window().gtk()));
  }
  std::filesystem::remove_all(dir);
}

TEST(FixedFrameTest, MessageBoxHasNoResizeHandle) {
  tk::setMessageBoxPresenter(nullptr);
  // The box waits for its button; the check runs meanwhile and then answers it.
  ::testing::AssertionResult framed = ::testing::AssertionFailure() << "no message box came";
  bool checked = false;
  Glib::signal_idle().connect_once([&] {
    Gtk::MessageDialog* box = nullptr;
    pumpUntil(
        [&] {
          for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
            if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d != nullptr && d->is_visible()) {
              box = d;
            }
          }
          return box != nullptr;
        },
        10s);
    if (box != nullptr) {
      framed = framedWithoutHandle(*box);
      box->response(Gtk::ResponseType::OK);
    }
    checked = true;
  });
  tk::showMessage(u"已经有一个工具在运行了！", MsgIcon::None, u"Talvenor");
  EXPECT_TRUE(checked);
  EXPECT_TRUE(framed);
}

}  // namespace

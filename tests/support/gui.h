// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Helpers for tests that drive real windows: message boxes recorded instead of shown, the
// main loop run until something happens, and (from support/loopback.h) the page server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "support/loopback.h"

namespace testsupport {

// Records every message box while alive; the real dialog comes back afterwards.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<MessageBoxRequest> messages;
  // Runs inside the presenter, as the user's reaction while the box is up.
  std::function<void(const MessageBoxRequest&)> onMessage;
  std::vector<std::u16string> texts() const;
};

// Runs the main loop until done() holds or the timeout passes; returns done().
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main loop for a while.
void pumpFor(std::chrono::milliseconds duration);

// Screen position of a point of a widget: the window's origin from the X server, plus the
// widget's place in the window. xwininfo gives the origin right under a window manager that
// reparents the window (xdotool's geometry counts the frame twice there).
std::pair<int, int> screenPoint(Gtk::Widget& widget, tk::Window& window, double x, double y);

// Runs "xdotool ARGS"; true when it ran and succeeded. xdotool only talks to the X server, so
// the window need not answer while it runs; its events are handled at the next turn of the
// main loop.
bool xdotool(const std::string& args);

// Closes every window but the main window and waits until the pop-ups are freed, so that
// no test leaves one behind for the next.
void closePopups();

// The loopback page server (support/loopback.h) under the name the window tests know.
using PageServer = LoopbackServer;

}  // namespace testsupport

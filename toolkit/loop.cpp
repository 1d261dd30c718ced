// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/loop.h"

#include <glibmm/main.h>

namespace tk {

void pumpPendingEvents() {
  GMainContext* context = g_main_context_default();
  // Bounded, so a source that is always ready cannot hold the caller for ever.
  for (int i = 0; i < 10000 && g_main_context_pending(context); ++i) {
    g_main_context_iteration(context, FALSE);
  }
}

void RunUntil(const std::function<bool()>& done) {
  GMainContext* context = g_main_context_default();
  while (!done()) g_main_context_iteration(context, TRUE);
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool expired = false;
  auto alarm = Glib::signal_timeout().connect(
      [&expired] {
        expired = true;
        return false;
      },
      static_cast<unsigned>(timeout.count()));
  // The answer is the one that ended the wait: asking done() again could disagree with it.
  bool met = false;
  RunUntil([&] { return (met = done()) || expired; });
  if (!expired) alarm.disconnect();
  return met;
}

void deferToMainLoop(std::function<void()> fn) {
  // Next, ahead of the repaint the click caused and of the events and replies already queued
  // behind it, so the command's first request is not held back by a frame or by them.
  Glib::signal_idle().connect_once(std::move(fn), Glib::PRIORITY_HIGH);
}

}  // namespace tk

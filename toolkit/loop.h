// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The event loop as the tool uses it: handle what is pending and return, or run until a
// condition holds. Every wait may run other handlers, so callers re-check their window after.

#include <chrono>
#include <functional>

namespace tk {

// Handles every pending event, then returns.
void pumpPendingEvents();
// Handles events, blocking while none is pending, until done() holds.
void RunUntil(const std::function<bool()>& done);
// The same, giving up after timeout; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// User events run from the main loop rather than inside GTK's own signal emission, so a
// command that waits for a page never nests inside a gesture or a button press. They run
// next, before the repaint that the event asked for and before events queued behind it.
void deferToMainLoop(std::function<void()> fn);

}  // namespace tk

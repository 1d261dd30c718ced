// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The session bus and the accessibility bus, settled once before the toolkit opens its
// display. GTK and the web engine each look for the accessibility bus with a call that blocks
// for as long as the bus's launcher takes (25 s when it hangs), and GLib starts a session bus
// of its own for an X display that has none. The tool asks once, briefly, and tells both the
// answer through the environment, which the web processes inherit.

#include <chrono>

namespace tk {

// A session bus is known: its address is in the environment, or the user's bus socket is
// there. Without one nothing of the tool asks GLib for the session bus.
bool sessionBusAvailable();

// What settleBuses() found.
enum class AccessibilityBus {
  Given,     // the environment named it already
  Found,     // on the screen or from the session bus; now in the environment
  Absent,    // there is none: no session bus, or the session bus has no launcher for it
  NoAnswer,  // the launcher did not answer in time
  Off,       // accessibility is off (GTK_A11Y names another backend)
};

// How long the tool waits for the accessibility bus's address at start.
inline constexpr std::chrono::milliseconds kAccessibilityBusWait{3000};

// Before the display opens: turns GLib's own start of a session bus off when none is known,
// and settles the accessibility bus. Where there is none (or it does not answer), GTK's
// accessibility bridge is turned off and the web engine is given an address that refuses at
// once, so neither waits for the launcher again. Safe to call more than once; the first
// call decides.
AccessibilityBus settleBuses();

// The address given to the web engine when there is no accessibility bus.
inline constexpr char kNoAccessibilityBus[] = "unix:abstract=talvenor-no-accessibility-bus";

}  // namespace tk

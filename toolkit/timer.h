// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Timers whose ticks arrive only while the main loop dispatches.

#include <sigc++/connection.h>

#include <functional>

namespace tk {

// A wake gate lets a timer stay enabled without waking the process while it has nothing to
// do: the source is armed only while the gate holds, and poke() re-arms it.
class Timer {
 public:
  explicit Timer(unsigned intervalMs) : interval_(intervalMs) {}
  ~Timer() { disarm(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  unsigned interval() const { return interval_; }
  void setOnTick(std::function<void()> handler) { onTick_ = std::move(handler); }
  void setWakeGate(std::function<bool()> hasWork) { gate_ = std::move(hasWork); }
  void poke();
  bool isArmed() const { return source_.connected(); }

 private:
  void arm();
  void disarm();
  bool tick();
  unsigned interval_;
  bool enabled_ = false;
  std::function<void()> onTick_;
  std::function<bool()> gate_;
  sigc::connection source_;
};

}  // namespace tk

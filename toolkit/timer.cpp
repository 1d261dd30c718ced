// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/timer.h"

#include <glibmm/main.h>

namespace tk {

void Timer::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) {
    disarm();
  } else if (!gate_ || gate_()) {
    arm();
  }
}

void Timer::poke() {
  if (enabled_) arm();
}

void Timer::arm() {
  if (source_.connected()) return;
  source_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Timer::tick), interval_);
}

void Timer::disarm() {
  if (source_.connected()) source_.disconnect();
}

bool Timer::tick() {
  if (onTick_) onTick_();
  // The handler may have disabled the timer, which already removed the source.
  if (!enabled_ || !source_.connected()) return false;
  if (gate_ && !gate_()) {
    source_ = sigc::connection();
    return false;
  }
  return true;
}

}  // namespace tk

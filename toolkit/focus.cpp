// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/focus.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>

namespace tk {

namespace {

bool inside(const Gtk::Widget* focus, const Gtk::Widget* member) {
  return focus != nullptr && member != nullptr &&
         (focus == member || focus->is_ancestor(const_cast<Gtk::Widget&>(*member)));
}

}  // namespace

FocusCycle::FocusCycle(Gtk::Window& window) : window_(window) {
  keys_ = Gtk::EventControllerKey::create();
  // Ahead of every widget, the web view included, which would keep Tab to itself.
  keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state); }, false);
  window_.add_controller(keys_);
  clicks_ = Gtk::GestureClick::create();
  clicks_->set_button(0);
  clicks_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  clicks_->signal_pressed().connect(
      [this](int, double, double) { window_.set_focus_visible(false); });
  window_.add_controller(clicks_);
  focusWatch_ = window_.property_focus_widget().signal_changed().connect(
      sigc::mem_fun(*this, &FocusCycle::onFocusChanged));
}

FocusCycle::~FocusCycle() {
  focusWatch_.disconnect();
  pending_.disconnect();
  window_.remove_controller(keys_);
  window_.remove_controller(clicks_);
}

void FocusCycle::addStop(Gtk::Widget& target, std::function<void()> entered) {
  stops_.push_back(Stop{{&target}, {}, {}, {}, std::move(entered)});
}

void FocusCycle::showFocus() { window_.set_focus_visible(true); }

void FocusCycle::addGroup(std::vector<Gtk::Widget*> members, std::function<int()> selected,
                          std::function<void(int)> select) {
  stops_.push_back(Stop{std::move(members), std::move(selected), std::move(select), {}, {}});
}

void FocusCycle::addPassThrough(Gtk::Widget& target, std::function<bool()> hasContent) {
  stops_.push_back(Stop{{&target}, {}, {}, std::move(hasContent), {}});
}

void FocusCycle::setToggleKey(unsigned keyval, Gtk::Widget& first, Gtk::Widget& second) {
  toggleKey_ = keyval;
  toggleFirst_ = &first;
  toggleSecond_ = &second;
}

bool FocusCycle::available(const Stop& stop) const {
  for (const Gtk::Widget* m : stop.members) {
    if (m->get_mapped() && m->is_sensitive()) return true;
  }
  return false;
}

int FocusCycle::memberHolding(const Stop& stop) const {
  const Gtk::Widget* focus = window_.get_focus();
  for (std::size_t i = 0; i < stop.members.size(); ++i) {
    if (inside(focus, stop.members[i])) return static_cast<int>(i);
  }
  return -1;
}

int FocusCycle::current() const {
  for (std::size_t i = 0; i < stops_.size(); ++i) {
    if (memberHolding(stops_[i]) >= 0) return static_cast<int>(i);
  }
  return -1;
}

void FocusCycle::focusStop(int index, int direction) {
  const int n = static_cast<int>(stops_.size());
  for (int step = 0; step < n; ++step) {
    const int i = ((index + direction * step) % n + n) % n;
    const Stop& stop = stops_[static_cast<std::size_t>(i)];
    if (!available(stop)) continue;
    int member = stop.selected ? stop.selected() : 0;
    if (member < 0 || member >= static_cast<int>(stop.members.size())) member = 0;
    stop.members[static_cast<std::size_t>(member)]->grab_focus();
    if (stop.entered) stop.entered();
    showFocus();
    return;
  }
}

void FocusCycle::move(int direction) {
  const int n = static_cast<int>(stops_.size());
  if (n == 0) return;
  const int at = current();
  focusStop(at < 0 ? (direction > 0 ? 0 : n - 1) : at + direction, direction);
}

bool FocusCycle::onKey(unsigned keyval, Gdk::ModifierType state) {
  const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  const bool alt = (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK;
  if (control || alt) return false;
  if (toggleKey_ != 0 && keyval == toggleKey_) {
    const Gtk::Widget* focus = window_.get_focus();
    (inside(focus, toggleFirst_) ? toggleSecond_ : toggleFirst_)->grab_focus();
    showFocus();
    return true;
  }
  const int at = current();
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab) {
    // The web view hands a key its page did not use back to the window, after the page has
    // already moved the focus out for it: that one press must not move it again.
    const guint32 time = keys_->get_current_event_time();
    if (time != 0 && time == passedTime_) return true;
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK ||
                       keyval == GDK_KEY_ISO_Left_Tab;
    const int direction = shift ? -1 : 1;
    if (at >= 0) {
      const Stop& stop = stops_[static_cast<std::size_t>(at)];
      // The pane moves between its page's links itself; only its widget proper does that,
      // not a hidden child the page left the focus in.
      if (stop.hasContent && stop.hasContent() && window_.get_focus() == stop.members[0]) {
        passedDirection_ = direction;
        passedStop_ = at;
        passedAt_ = std::chrono::steady_clock::now();
        passedTime_ = keys_->get_current_event_time();
        showFocus();
        return false;
      }
    }
    move(direction);
    return true;
  }
  // Arrows inside a group move to the other member and select it.
  if (at >= 0 && stops_[static_cast<std::size_t>(at)].members.size() > 1) {
    const Stop& stop = stops_[static_cast<std::size_t>(at)];
    int step = 0;
    if (keyval == GDK_KEY_Right || keyval == GDK_KEY_Down) step = 1;
    if (keyval == GDK_KEY_Left || keyval == GDK_KEY_Up) step = -1;
    if (step == 0) return false;
    const int n = static_cast<int>(stop.members.size());
    const int member = ((memberHolding(stop) + step) % n + n) % n;
    stop.members[static_cast<std::size_t>(member)]->grab_focus();
    if (stop.select) stop.select(member);
    showFocus();
    return true;
  }
  return false;
}

void FocusCycle::onFocusChanged() {
  if (passedDirection_ == 0) return;
  const Stop& pane = stops_[static_cast<std::size_t>(passedStop_)];
  if (window_.get_focus() == pane.members[0]) return;
  const int direction = passedDirection_;
  const int from = passedStop_;
  passedDirection_ = 0;
  // Only the answer to that Tab: a page gives the focus up within moments of the key.
  if (std::chrono::steady_clock::now() - passedAt_ > std::chrono::seconds(2)) return;
  // The page had nothing further to focus: the focus leaves the pane for the next stop,
  // wherever the view itself would have put it.
  Glib::signal_idle().connect_once(
      [this, from, direction] { focusStop(from + direction, direction); });
}

}  // namespace tk

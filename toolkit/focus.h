// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The keyboard's way through a window: Tab and Shift+Tab go round a fixed order of stops,
// both ways, whatever the widgets inside a stop do with the focus.

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <vector>

namespace tk {

class FocusCycle {
 public:
  explicit FocusCycle(Gtk::Window& window);
  ~FocusCycle();
  FocusCycle(const FocusCycle&) = delete;
  FocusCycle& operator=(const FocusCycle&) = delete;

  // A stop in the order; it holds the focus while the focus is in target's subtree. A stop
  // whose widget is not shown is passed over.
  // entered runs when the keyboard brings the focus to the stop (a list shows its row).
  void addStop(Gtk::Widget& target, std::function<void()> entered = {});
  // A group of widgets that takes one stop: Tab enters it at the selected member, arrows
  // move between the members and select them (select is called with the member's index).
  void addGroup(std::vector<Gtk::Widget*> members, std::function<int()> selected,
                std::function<void(int)> select);
  // A stop that moves the focus inside itself on Tab (a web view and its page's links). The
  // focus leaves it when it gives the focus up, or at once when hasContent says it is empty.
  void addPassThrough(Gtk::Widget& target, std::function<bool()> hasContent);
  // A key that moves the focus between two stops.
  void setToggleKey(unsigned keyval, Gtk::Widget& first, Gtk::Widget& second);

  // Moves the focus to the next (+1) or previous (-1) stop after the one holding it.
  void move(int direction);
  void focusStop(int index, int direction);
  // The stop holding the focus, or -1.
  int current() const;

 private:
  struct Stop {
    std::vector<Gtk::Widget*> members;
    std::function<int()> selected;
    std::function<void(int)> select;
    std::function<bool()> hasContent;  // set for a pass-through stop
    std::function<void()> entered;
  };
  // The keyboard moved the focus: the window shows where it is, as GTK's own moves do.
  void showFocus();
  bool onKey(unsigned keyval, Gdk::ModifierType state);
  void onFocusChanged();
  bool available(const Stop& stop) const;
  int memberHolding(const Stop& stop) const;

  Gtk::Window& window_;
  std::vector<Stop> stops_;
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
  // A click hides the focus ring again.
  Glib::RefPtr<Gtk::GestureClick> clicks_;
  sigc::connection focusWatch_;
  sigc::connection pending_;
  unsigned toggleKey_ = 0;
  Gtk::Widget* toggleFirst_ = nullptr;
  Gtk::Widget* toggleSecond_ = nullptr;
  // A Tab the pass-through stop was left to handle: its direction and stop.
  int passedDirection_ = 0;
  int passedStop_ = -1;
  std::chrono::steady_clock::time_point passedAt_;
  guint32 passedTime_ = 0;  // the key event's own time, which its replay carries too
};

}  // namespace tk

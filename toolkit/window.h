// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tool's top-level windows and the registry through which they are found by caption
// and destroyed.

#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/place.h"

namespace tk {

// A top-level window of the tool.
class Window : public Container {
 public:
  enum class Style { Sizable, Borderless };
  explicit Window(Style style = Style::Sizable);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;

  std::u16string caption() const;
  void setCaption(std::u16string_view caption);

  bool isVisible() const;
  void setVisible(bool visible);
  void show() { setVisible(true); }

  void maximize();
  // The window manager's state; without a window manager it may never change.
  bool isMaximized() const;
  // What the tool last asked for.
  bool maximizeRequested() const { return maximizeRequested_; }

  // Client area in twips. Width and height are applied; left and top are requests that
  // the window manager may honour.
  double left() const { return left_; }
  double top() const { return top_; }
  double width() const;
  double height() const;
  void setLeft(double twips) { left_ = twips; }
  void setTop(double twips) { top_ = twips; }
  void setWidth(double twips);
  void setHeight(double twips);
  void setClientSize(double widthTwips, double heightTwips);
  void setResizable(bool resizable);

  // Closes the window for good, at once and without asking. Safe to call twice.
  void destroy();
  bool isDestroyed() const { return destroyed_; }

  // Called once when the window goes, by destroy() or by the user closing it.
  void setOnDestroyed(std::function<void()> handler) { onDestroyed_ = std::move(handler); }

  // The size at which every control sits in its box; Area::setStretch says who grows.
  void setLayoutSize(double widthTwips, double heightTwips) {
    area_.setLayoutSize(widthTwips, heightTwips);
  }

  Gtk::Window& gtk() { return *window_; }
  Area& area() { return area_; }

  // The tool's own live top-level windows, oldest first.
  static std::vector<Window*> all();
  // First live top-level window whose caption matches, letter case ignored.
  static Window* FindWindow(std::u16string_view caption);
  // Destroys the window at once; a null handle does nothing.
  static void DestroyWindow(Window* window);
  // Raised after any window's caption changes (the sweep listens).
  static void setCaptionObserver(std::function<void(const std::u16string&)> observer);

 private:
  std::unique_ptr<Gtk::Window> window_;
  Area area_;
  std::u16string caption_;
  double left_ = 0, top_ = 0;
  bool destroyed_ = false;
  bool maximizeRequested_ = false;
  std::function<void()> onDestroyed_;
};

}  // namespace tk

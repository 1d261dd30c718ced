// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/window.h"

#include <algorithm>

#include "toolkit/frame.h"
#include "toolkit/text.h"
#include "web/text.h"

namespace tk {

namespace {

std::vector<Window*>& registry() {
  static std::vector<Window*> windows;
  return windows;
}

std::function<void(const std::u16string&)>& captionObserver() {
  static std::function<void(const std::u16string&)> o;
  return o;
}

// Letter case ignored the way the rest of the tool compares text.
bool sameCaption(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && ModPub::positionOf(a, b, ModPub::Compare::Text) == 1;
}

}  // namespace

Window::Window(Style style) : window_(std::make_unique<Gtk::Window>()) {
  // Said outright: with AT-SPI on, a window made after the first would otherwise be taken
  // for a plain widget.
  g_object_set(G_OBJECT(window_->gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_WINDOW, nullptr);
  // The controls keep their places whatever the window's size and whatever has the focus;
  // those beyond its client area are cut off.
  window_->set_child(area_);
  if (style == Style::Borderless) {
    window_->set_decorated(false);
    window_->set_resizable(false);
  }
  window_->signal_close_request().connect(
      [this] {
        destroy();
        return true;
      },
      false);
  registry().push_back(this);
}

Window::~Window() {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
  window_->unset_child();
}

void Window::place(Gtk::Widget& child, const Rect& r) { area_.place(child, r); }

void Window::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

std::u16string Window::caption() const { return caption_; }

void Window::setCaption(std::u16string_view caption) {
  caption_ = std::u16string(caption);
  window_->set_title(toGtk(caption));
  if (captionObserver()) captionObserver()(caption_);
}

bool Window::isVisible() const { return !destroyed_ && window_->get_visible(); }

void Window::setVisible(bool visible) {
  if (destroyed_) return;
  window_->set_visible(visible);
}

void Window::maximize() {
  maximizeRequested_ = true;
  window_->maximize();
}

bool Window::isMaximized() const { return window_->is_maximized(); }

double Window::width() const {
  const int allocated = area_.get_width();
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  return (allocated > 0 && window_->get_visible() ? allocated : w) * kTwipsPerPixel;
}

double Window::height() const {
  const int allocated = area_.get_height();
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  return (allocated > 0 && window_->get_visible() ? allocated : h) * kTwipsPerPixel;
}

void Window::setWidth(double twips) {
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  window_->set_default_size(toPixels(twips), h);
}

void Window::setHeight(double twips) {
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  window_->set_default_size(w, toPixels(twips));
}

void Window::setClientSize(double widthTwips, double heightTwips) {
  window_->set_default_size(toPixels(widthTwips), toPixels(heightTwips));
}

void Window::setResizable(bool resizable) {
  window_->set_resizable(resizable);
  if (!resizable) keepFrameFixed(window_->gobj());
}

void Window::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // Hidden at once; the GTK window itself goes with its owner, after any command that
  // still runs for it has ended.
  window_->set_visible(false);
  auto handler = std::move(onDestroyed_);
  if (handler) handler();
}

std::vector<Window*> Window::all() {
  std::vector<Window*> live;
  for (Window* w : registry()) {
    if (!w->destroyed_) live.push_back(w);
  }
  return live;
}

Window* Window::FindWindow(std::u16string_view caption) {
  for (Window* w : registry()) {
    if (!w->destroyed_ && sameCaption(w->caption_, caption)) return w;
  }
  return nullptr;
}

void Window::DestroyWindow(Window* window) {
  if (window != nullptr) window->destroy();
}

void Window::setCaptionObserver(std::function<void(const std::u16string&)> observer) {
  captionObserver() = std::move(observer);
}

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The controls of the tool's windows, each one GTK widget tree placed in twips.

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/fit.h"
#include "toolkit/place.h"

namespace tk {

// Base of controls: one GTK widget placed in a container.
class Control {
 public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  bool isVisible() const;
  void setVisible(bool visible);
  Gtk::Widget& widget() { return *outer_; }
  // The box the control was placed in, in pixels.
  int boxWidth() const { return boxWidth_; }
  int boxHeight() const { return boxHeight_; }

 protected:
  Control() = default;
  // Takes ownership of the widget tree and places it.
  void attach(Container& parent, std::unique_ptr<Gtk::Widget> outer, const Rect& r);
  void setCss(std::string_view css);
  // Shrinks the font of the control's caption until it fits the box, once the control's
  // styles are known (when it is first shown) and again whenever the caption changes.
  void fitCaption(Gtk::Label& caption);

 private:
  std::unique_ptr<Gtk::Widget> outer_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::string cssText_;
  int boxWidth_ = 0, boxHeight_ = 0;
};

// Picture box used as a panel or as a frame for a picture: a bordered box that can hold
// controls of its own.
class PictureBox : public Control, public Container {
 public:
  // role is what a screen reader takes the box for; GTK fixes it when the box is made.
  PictureBox(Container& parent, const Rect& r, std::string_view css = {},
             GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_WIDGET);
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;
  void setPicture(const Glib::RefPtr<Gdk::Texture>& texture);
  Gtk::Fixed& area() { return *fixed_; }

 private:
  Gtk::Fixed* fixed_ = nullptr;
  FixedArea area_;
  std::unique_ptr<Gtk::Picture> picture_;
};

// A bordered box without caption that holds controls.
class Frame : public Control, public Container {
 public:
  Frame(Container& parent, const Rect& r);
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;

 private:
  Gtk::Fixed* fixed_ = nullptr;
  FixedArea area_;
};

class Label : public Control {
 public:
  Label(Container& parent, const Rect& r, std::u16string_view caption, std::string_view css = {});
  std::u16string caption() const { return caption_; }
  void setCaption(std::u16string_view caption);
  void setAlignRight();
  void setWrap(bool wrap);
  // One line ending in "…" when the caption is longer than the box; the whole caption is
  // in the tooltip. For captions that grow with a book's title.
  void setEllipsize();
  // Fixed distance between wrapped lines; CJK faces ask for far more than their size.
  void setLineHeight(double twips);
  // What its fit will be asked for once it is on screen, for fitAhead().
  FitRequest fitRequest();
  Gtk::Label& gtk() { return *label_; }

 private:
  void fit();
  Gtk::Label* label_ = nullptr;
  std::u16string caption_;
  int lineHeightPx_ = 0;
  bool ellipsize_ = false;
};

class TextBox : public Control {
 public:
  TextBox(Container& parent, const Rect& r);
  std::u16string text() const;
  void setText(std::u16string_view text);
  Gtk::Entry& gtk() { return *entry_; }

 private:
  Gtk::Entry* entry_ = nullptr;
};

class CommandButton : public Control {
 public:
  CommandButton(Container& parent, const Rect& r, std::u16string_view caption,
                std::string_view css = {});
  // Runs from the main loop, not inside the toolkit's signal emission.
  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void click();
  Gtk::Button& gtk() { return *button_; }

 private:
  Gtk::Button* button_ = nullptr;
  Gtk::Label* caption_ = nullptr;
  std::function<void()> onClick_;
};

class OptionButton : public Control {
 public:
  OptionButton(Container& parent, const Rect& r, std::u16string_view caption);
  bool value() const;
  void setValue(bool value);
  // Puts this button into other's group: selecting one clears the other.
  void joinGroup(OptionButton& other);
  Gtk::CheckButton& gtk() { return *check_; }

 private:
  Gtk::CheckButton* check_ = nullptr;
  Gtk::Label* caption_ = nullptr;
};

// An image with one move operation that sets all four coordinates.
class Image : public Control {
 public:
  Image(Container& parent, const Rect& r, const Glib::RefPtr<Gdk::Texture>& texture);
  float left() const { return rect_[0]; }
  float top() const { return rect_[1]; }
  float width() const { return rect_[2]; }
  float height() const { return rect_[3]; }
  void Move(float left, float top, float width, float height);

 private:
  Container& parent_;
  Gtk::Picture* picture_ = nullptr;
  float rect_[4];
};

}  // namespace tk

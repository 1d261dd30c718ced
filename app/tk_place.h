#pragma once

// Placement in twips: the unit every position and size of the layout is given in.

#include <gtkmm/fixed.h>
#include <gtkmm/widget.h>

namespace tk {

// 15 twips to a logical pixel; GTK applies the display's scale factor on top.
inline constexpr double kTwipsPerPixel = 15.0;
int toPixels(double twips);

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;  // twips
};

// Something that holds controls at twips positions.
class Container {
 public:
  virtual ~Container() = default;
  virtual void place(Gtk::Widget& child, const Rect& r) = 0;
  virtual void move(Gtk::Widget& child, const Rect& r) = 0;
};

// Children at fixed places in a Gtk::Fixed, each cut to its own box.
class FixedArea : public Container {
 public:
  explicit FixedArea(Gtk::Fixed& fixed) : fixed_(fixed) {}
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;

 private:
  Gtk::Fixed& fixed_;
};

}  // namespace tk

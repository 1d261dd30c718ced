// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Placement in twips: the unit every position and size of the layout is given in.

#include <gtkmm/fixed.h>
#include <gtkmm/widget.h>

#include <gdkmm/rectangle.h>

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

// A window's client area: children at fixed places, each in its own box, nothing scrolls.
// The area asks for no room of its own, so a window smaller than the layout cuts off what
// lies beyond its edges. Children marked to stretch grow by as much as the area exceeds the
// layout's own size, to the right and/or down. They shrink with a smaller area only down to
// the smallest size given them (by default their box), so what must stay whole stays inside.
class Area : public Gtk::Widget, public Container {
 public:
  // A child's box and stretch, kept on the child itself.
  struct Slot;

  Area();
  ~Area() override;
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;
  // The size at which every child has exactly its box (twips).
  void setLayoutSize(double widthTwips, double heightTwips);
  void setStretch(Gtk::Widget& child, bool right, bool down);
  // A stretching child gives up room in an area smaller than the layout, down to this size
  // (twips) in the directions it stretches.
  void setSmallest(Gtk::Widget& child, double widthTwips, double heightTwips);
  // Where the child is placed now, in pixels of the area.
  Gtk::Allocation placeOf(Gtk::Widget& child) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  Slot* slotOf(Gtk::Widget& child) const;
  int layoutWidth_ = 0, layoutHeight_ = 0;  // pixels; 0 until set
};

}  // namespace tk

/*
 * Turns twips into pixels and pins children in a Gtk::Fixed; place() comes before move(), as it
 * puts the child in and sets its clipping.
 */
#include "app/tk_place.h"

#include <cmath>

namespace tk {

int toPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

void FixedArea::place(Gtk::Widget& child, const Rect& r) {
  child.set_size_request(toPixels(r.width), toPixels(r.height));
  child.set_overflow(Gtk::Overflow::HIDDEN);
  fixed_.put(child, toPixels(r.left), toPixels(r.top));
}

void FixedArea::move(Gtk::Widget& child, const Rect& r) {
  child.set_size_request(toPixels(r.width), toPixels(r.height));
  fixed_.move(child, toPixels(r.left), toPixels(r.top));
}

}  // namespace tk

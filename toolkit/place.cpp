// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/place.h"

#include <algorithm>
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

struct Area::Slot {
  int left = 0, top = 0, width = 0, height = 0;  // pixels
  bool right = false, down = false;
  int smallestWidth = -1, smallestHeight = -1;  // pixels; -1: the box's own
  Gtk::Allocation placed;
};

namespace {

// The slot travels with the child, so a child that goes takes its slot with it.
GQuark slotQuark() {
  static const GQuark q = g_quark_from_static_string("tk-area-slot");
  return q;
}

void freeSlot(gpointer slot) { delete static_cast<Area::Slot*>(slot); }

}  // namespace

Area::Area() : Glib::ObjectBase("TkArea") {
  // Only the holder of the controls, silent: without a name a reader hears its type's name.
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
  set_overflow(Gtk::Overflow::HIDDEN);
  set_focusable(false);
}

Area::~Area() {
  while (Gtk::Widget* child = get_first_child()) child->unparent();
}

Area::Slot* Area::slotOf(Gtk::Widget& child) const {
  return static_cast<Slot*>(g_object_get_qdata(G_OBJECT(child.gobj()), slotQuark()));
}

void Area::place(Gtk::Widget& child, const Rect& r) {
  auto* slot = new Slot;
  g_object_set_qdata_full(G_OBJECT(child.gobj()), slotQuark(), slot, &freeSlot);
  child.set_parent(*this);
  move(child, r);
}

void Area::move(Gtk::Widget& child, const Rect& r) {
  Slot* slot = slotOf(child);
  if (slot == nullptr) return;
  slot->left = toPixels(r.left);
  slot->top = toPixels(r.top);
  slot->width = toPixels(r.width);
  slot->height = toPixels(r.height);
  queue_allocate();
}

void Area::setLayoutSize(double widthTwips, double heightTwips) {
  layoutWidth_ = toPixels(widthTwips);
  layoutHeight_ = toPixels(heightTwips);
  queue_resize();
}

void Area::setStretch(Gtk::Widget& child, bool right, bool down) {
  if (Slot* slot = slotOf(child)) {
    slot->right = right;
    slot->down = down;
    queue_allocate();
  }
}

void Area::setSmallest(Gtk::Widget& child, double widthTwips, double heightTwips) {
  if (Slot* slot = slotOf(child)) {
    slot->smallestWidth = toPixels(widthTwips);
    slot->smallestHeight = toPixels(heightTwips);
    queue_allocate();
  }
}

Gtk::Allocation Area::placeOf(Gtk::Widget& child) const {
  const Slot* slot = slotOf(child);
  return slot != nullptr ? slot->placed : Gtk::Allocation();
}

Gtk::SizeRequestMode Area::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void Area::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                         int& minimumBaseline, int& naturalBaseline) const {
  // No minimum: what does not fit is cut off. The natural size is the layout's own.
  minimum = 0;
  natural = 0;
  minimumBaseline = naturalBaseline = -1;
  const bool horizontal = orientation == Gtk::Orientation::HORIZONTAL;
  if (horizontal ? layoutWidth_ > 0 : layoutHeight_ > 0) {
    natural = horizontal ? layoutWidth_ : layoutHeight_;
    return;
  }
  for (const Gtk::Widget* c = get_first_child(); c != nullptr; c = c->get_next_sibling()) {
    if (const Slot* slot = slotOf(const_cast<Gtk::Widget&>(*c))) {
      natural = std::max(natural, horizontal ? slot->left + slot->width : slot->top + slot->height);
    }
  }
}

void Area::size_allocate_vfunc(int width, int height, int) {
  // Negative in an area smaller than the layout.
  const int growRight = layoutWidth_ > 0 ? width - layoutWidth_ : 0;
  const int growDown = layoutHeight_ > 0 ? height - layoutHeight_ : 0;
  const auto stretched = [](int box, bool stretches, int grow, int smallest) {
    if (!stretches) return box;
    return std::max(box + grow, smallest < 0 ? box : std::min(smallest, box));
  };
  for (Gtk::Widget* c = get_first_child(); c != nullptr; c = c->get_next_sibling()) {
    Slot* slot = slotOf(*c);
    if (slot == nullptr || !c->get_visible()) continue;
    int w = stretched(slot->width, slot->right, growRight, slot->smallestWidth);
    int h = stretched(slot->height, slot->down, growDown, slot->smallestHeight);
    // A child is never given less than it needs to draw itself; the fitting of texts and
    // the styles keep that within the box.
    int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
    c->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
    w = std::max(w, minW);
    c->measure(Gtk::Orientation::VERTICAL, w, minH, natH, b1, b2);
    h = std::max(h, minH);
    slot->placed = Gtk::Allocation(slot->left, slot->top, w, h);
    c->size_allocate(slot->placed, -1);
  }
}

}  // namespace tk

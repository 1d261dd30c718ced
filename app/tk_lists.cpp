/*
 * Wraps two GTK lists and keeps a parallel vector of the original UTF-16 texts, so one index
 * serves both a row and its item. Adding appends to the widget and the vector together, and
 * clearing a ListBox empties both. User events do not call the handlers directly: they are posted
 * with deferToMainLoop, and doubleClick() or clickItem() then runs the stored handler. Tab stops
 * are kept in pixels and applied to rows already there as well as to later ones.
 */
#include "app/tk_lists.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/scrolledwindow.h>

#include <cmath>

#include "app/tk_loop.h"
#include "app/tk_text.h"
#include "web/text.h"

namespace tk {

ListBox::ListBox(Container& parent, const Rect& r) : widthPixels_(toPixels(r.width)) {
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  // The payload after the TAB lies beyond the list's width and stays out of sight: no
  // horizontal scrolling, and the rows do not widen the list.
  scroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  list_ = Gtk::make_managed<Gtk::ListBox>();
  list_->set_selection_mode(Gtk::SelectionMode::SINGLE);
  list_->set_activate_on_single_click(false);
  scroller->set_child(*list_);
  // Selecting a row would scroll the list sideways to bring the whole wide row into view.
  auto sideways = scroller->get_hadjustment();
  // Setting the value emits the signal again; the test for zero ends that second round.
  sideways->signal_value_changed().connect([sideways] {
    if (sideways->get_value() != 0) sideways->set_value(0);
  });
  auto gesture = Gtk::GestureClick::create();
  gesture->set_button(GDK_BUTTON_PRIMARY);
  // Ahead of the list's own click handling, which claims the presses it sees.
  gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // GTK counts presses in a row, so the handler reacts to the second and ignores a third. The
  // gesture sits on list_, so y is already in the coordinates get_row_at_y expects, whatever the
  // scroll position. A press below the last row finds no row.
  gesture->signal_pressed().connect([this](int presses, double, double y) {
    if (presses != 2) return;
    Gtk::ListBoxRow* row = list_->get_row_at_y(static_cast<int>(y));
    if (row == nullptr) return;
    // Selected before the handler is posted, so selectedText() in the handler gives the row under
    // the pointer.
    list_->select_row(*row);
    deferToMainLoop([this] { doubleClick(); });
  });
  list_->add_controller(gesture);
  attach(parent, std::move(scroller), r);
}

void ListBox::clear() {
  items_.clear();
  while (Gtk::Widget* child = list_->get_first_child()) list_->remove(*child);
}

// With no stops set, the label keeps Pango's default tabs. The true tells Pango that positions are
// in pixels, not Pango units.
void ListBox::applyTabs(Gtk::Label& label) const {
  if (tabPixels_.empty()) return;
  Pango::TabArray tabs(static_cast<int>(tabPixels_.size()), true);
  for (std::size_t i = 0; i < tabPixels_.size(); ++i) {
    tabs.set_tab(static_cast<int>(i), Pango::TabAlign::LEFT, tabPixels_[i]);
  }
  label.set_tabs(tabs);
}

void ListBox::addItem(std::u16string text) {
  auto* label = Gtk::make_managed<Gtk::Label>(toGtk(text));
  label->set_xalign(0);
  label->set_single_line_mode(true);
  applyTabs(*label);
  list_->append(*label);
  items_.push_back(std::move(text));
}

// An index out of range gives an empty text, which is what lets selectedText() pass on the -1 of
// an empty selection.
std::u16string ListBox::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

int ListBox::selectedIndex() const {
  const Gtk::ListBoxRow* row = list_->get_selected_row();
  return row == nullptr ? -1 : row->get_index();
}

std::u16string ListBox::selectedText() const { return item(selectedIndex()); }

// An index without a row, such as -1, clears the selection.
void ListBox::select(int index) {
  if (Gtk::ListBoxRow* row = list_->get_row_at_index(index)) {
    list_->select_row(*row);
  } else {
    list_->unselect_all();
  }
}

// Stops are rounded to whole pixels: with an average character width of 8 pixels, a stop at 60
// units lands at 60 * 8 / 4 = 120. The pixels are worked out once, here, so a later font change
// needs another call.
void ListBox::setTabStops(const std::vector<int>& dialogUnits) {
  // A dialog unit is a quarter of the average character width of the list's font.
  auto metrics =
      list_->get_pango_context()->get_metrics(list_->get_pango_context()->get_font_description());
  const double charWidth = static_cast<double>(metrics.get_approximate_char_width()) / PANGO_SCALE;
  tabPixels_.clear();
  for (int du : dialogUnits)
    tabPixels_.push_back(static_cast<int>(std::lround(du * charWidth / 4)));
  for (Gtk::Widget* row = list_->get_first_child(); row != nullptr; row = row->get_next_sibling()) {
    // Gtk::ListBox wraps each appended label in a ListBoxRow, so the label is the row's child.
    if (auto* label = dynamic_cast<Gtk::Label*>(static_cast<Gtk::ListBoxRow*>(row)->get_child())) {
      applyTabs(*label);
    }
  }
}

std::u16string ListBox::visibleText(int index) const {
  const Gtk::ListBoxRow* row = list_->get_row_at_index(index);
  if (row == nullptr) return {};
  auto* label = dynamic_cast<const Gtk::Label*>(row->get_child());
  if (label == nullptr) return {};
  auto layout = const_cast<Gtk::Label*>(label)->get_layout();
  const std::string utf8 = label->get_text().raw();
  std::u16string shown;
  // Keep each character whose left edge lies inside the list's width.
  for (std::size_t i = 0; i < utf8.size();) {
    const Pango::Rectangle pos = layout->index_to_pos(static_cast<int>(i));
    // Steps over UTF-8 continuation bytes (10xxxxxx), because Pango wants the byte index at which
    // a character starts: a two-byte letter at 4 moves i to 6.
    std::size_t next = i + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    const bool drawn = utf8[i] != '\t';
    // A character cut by the right edge still counts as shown. A TAB is left out of the result,
    // but it moves the text after it.
    if (drawn && pos.get_x() / PANGO_SCALE < widthPixels_) {
      shown += ModPub::FromUtf8(utf8.substr(i, next - i));
    }
    i = next;
  }
  return shown;
}

void ListBox::doubleClick() {
  if (onDoubleClick_) onDoubleClick_();
}

ListView::ListView(Container& parent, const Rect& r) {
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  flow_ = Gtk::make_managed<Gtk::FlowBox>();
  flow_->set_selection_mode(Gtk::SelectionMode::NONE);
  flow_->set_activate_on_single_click(true);
  flow_->set_max_children_per_line(15);
  flow_->set_homogeneous(false);
  flow_->set_row_spacing(0);
  flow_->set_column_spacing(2);
  flow_->signal_child_activated().connect([this](Gtk::FlowBoxChild* child) {
    // The index is taken now, so the deferred call does not depend on the child widget.
    const int index = child->get_index();
    deferToMainLoop([this, index] { clickItem(index); });
  });
  scroller->set_child(*flow_);
  attach(parent, std::move(scroller), r);
}

void ListView::add(std::u16string text) {
  auto* label = Gtk::make_managed<Gtk::Label>(toGtk(text));
  label->add_css_class("caption");
  flow_->append(*label);
  items_.push_back(std::move(text));
}

std::u16string ListView::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

// Does nothing without a handler or for an index outside the list.
void ListView::clickItem(int index) {
  if (onItemClick_ && index >= 0 && index < count()) onItemClick_(items_[index]);
}

}  // namespace tk

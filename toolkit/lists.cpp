// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/lists.h"

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

#include <algorithm>
#include <cmath>

#include "toolkit/loop.h"
#include "toolkit/text.h"
#include "web/text.h"

namespace tk {

namespace {

// The C call, with the NULL-terminated array it wants.
void spliceRows(const Glib::RefPtr<Gtk::StringList>& model, unsigned position, unsigned removals,
                const std::vector<Glib::ustring>& rows) {
  std::vector<const char*> texts;
  texts.reserve(rows.size() + 1);
  for (const Glib::ustring& row : rows) texts.push_back(row.c_str());
  texts.push_back(nullptr);
  gtk_string_list_splice(model->gobj(), position, removals, texts.data());
}

Glib::RefPtr<Gtk::StringList> emptyRows() { return Glib::wrap(gtk_string_list_new(nullptr)); }

Glib::ustring rowText(const Glib::RefPtr<Gtk::ListItem>& item) {
  auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
  return text ? text->get_string() : Glib::ustring();
}

// The scroll bars by their direction, as a reader hears them; the range inside each is drawn
// for the eye.
void describeScrollBars(Gtk::ScrolledWindow& scroller) {
  const std::pair<Gtk::Scrollbar*, const char*> bars[] = {
      {scroller.get_vscrollbar(), "垂直滚动条"}, {scroller.get_hscrollbar(), "水平滚动条"}};
  for (const auto& [bar, name] : bars) {
    if (bar == nullptr) continue;
    gtk_accessible_update_property(GTK_ACCESSIBLE(bar->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, name,
                                   -1);
    for (Gtk::Widget* part = bar->get_first_child(); part != nullptr;
         part = part->get_next_sibling()) {
      gtk_accessible_update_state(GTK_ACCESSIBLE(part->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                                  -1);
    }
  }
}

}  // namespace

ListBox::ListBox(Container& parent, const Rect& r)
    : model_(emptyRows()),
      selection_(Gtk::SingleSelection::create(model_)),
      widthPixels_(toPixels(r.width)) {
  selection_->set_autoselect(false);
  selection_->set_can_unselect(true);
  auto factory = Gtk::SignalListItemFactory::create();
  // Rows come and go as the list scrolls: plain C callbacks, no C++ wrappers made for them.
  GObject* f = G_OBJECT(factory->gobj());
  g_signal_connect(f, "setup", G_CALLBACK(&ListBox::setupRow), this);
  g_signal_connect(f, "bind", G_CALLBACK(&ListBox::bindRow), this);
  g_signal_connect(f, "unbind", G_CALLBACK(&ListBox::unbindRow), this);
  g_signal_connect(f, "teardown", G_CALLBACK(&ListBox::teardownRow), this);
  factory_ = factory;

  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  // The payload after the TAB lies beyond the list's width and stays out of sight: no
  // horizontal scrolling, however wide a row is.
  scroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  describeScrollBars(*scroller);
  list_ = Gtk::make_managed<Gtk::ListView>(selection_, factory);
  list_->set_single_click_activate(false);
  // An empty list keeps the focus itself, with no row to show it: it draws the ring.
  list_->add_css_class("tk-focusable");
  // Double-click and Enter both activate a row.
  list_->signal_activate().connect([this](unsigned position) {
    selection_->set_selected(position);
    deferToMainLoop([this] { doubleClick(); });
  });
  // A click takes the focus, on an empty list too.
  auto press = Gtk::GestureClick::create();
  press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  press->signal_pressed().connect([this](int, double, double) {
    if (gtk_widget_get_focus_child(GTK_WIDGET(list_->gobj())) == nullptr) list_->grab_focus();
  });
  list_->add_controller(press);
  scroller->set_child(*list_);
  // Selecting a row would scroll the list sideways to bring the whole wide row into view.
  auto sideways = scroller->get_hadjustment();
  sideways->signal_value_changed().connect([sideways] {
    if (sideways->get_value() != 0) sideways->set_value(0);
  });
  attach(parent, std::move(scroller), r);
}

void ListBox::setupRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self) {
  // The row speaks for the entry (its label only); the text widget, which holds the payload
  // after the TAB too, is not shown to screen readers.
  GtkWidget* label = GTK_WIDGET(
      g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr));
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  self->applyTabs(GTK_LABEL(label));
  gtk_list_item_set_child(item, label);
  self->rows_.insert(GTK_LABEL(label));
}

void ListBox::bindRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self) {
  GtkLabel* label = GTK_LABEL(gtk_list_item_get_child(item));
  const char* text = gtk_string_object_get_string(GTK_STRING_OBJECT(gtk_list_item_get_item(item)));
  gtk_label_set_text(label, text);
  if (GtkWidget* row = gtk_widget_get_parent(GTK_WIDGET(label))) {
    const std::string entry = text;
    const std::string name = entry.substr(0, entry.find('\t'));
    gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(),
                                   -1);
  }
  self->bound_[item] = label;
}

void ListBox::unbindRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self) {
  self->bound_.erase(item);
}

void ListBox::teardownRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self) {
  self->rows_.erase(GTK_LABEL(gtk_list_item_get_child(item)));
  self->bound_.erase(item);
}

ListBox::~ListBox() {
  // The row widgets go after this object, with the control's widget tree.
  g_signal_handlers_disconnect_by_data(factory_->gobj(), this);
  if (flushSource_.connected()) flushSource_.disconnect();
  focusSource_.disconnect();
}

void ListBox::flush() const {
  if (flushSource_.connected()) flushSource_.disconnect();
  if (pending_.empty()) return;
  std::vector<Glib::ustring> batch;
  batch.swap(pending_);
  spliceRows(model_, model_->get_n_items(), 0, batch);
}

void ListBox::clear() {
  items_.clear();
  pending_.clear();
  if (flushSource_.connected()) flushSource_.disconnect();
  spliceRows(model_, 0, model_->get_n_items(), {});
}

void ListBox::addItem(std::u16string text) {
  pending_.push_back(toGtk(text));
  items_.push_back(std::move(text));
  // Ahead of drawing, so a batch is on screen at the next frame.
  if (!flushSource_.connected()) {
    flushSource_ = Glib::signal_idle().connect(
        [this] {
          flush();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  }
}

std::u16string ListBox::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

int ListBox::selectedIndex() const {
  flush();
  const unsigned selected = selection_->get_selected();
  return selected == GTK_INVALID_LIST_POSITION ? -1 : static_cast<int>(selected);
}

std::u16string ListBox::selectedText() const { return item(selectedIndex()); }

void ListBox::select(int index) {
  flush();
  if (index >= 0 && index < count()) {
    selection_->set_selected(static_cast<unsigned>(index));
  } else {
    selection_->set_selected(GTK_INVALID_LIST_POSITION);
  }
}

GtkWidget* ListBox::rowAt(int index) const {
  for (const auto& [item, label] : bound_) {
    if (gtk_list_item_get_position(item) == static_cast<unsigned>(index)) {
      return gtk_widget_get_parent(GTK_WIDGET(label));
    }
  }
  return nullptr;
}

void ListBox::focusCurrentRow() {
  flush();
  if (count() == 0) return;
  const int index = std::max(selectedIndex(), 0);
  // Brought on screen first; its row widget exists once the list has laid it out.
  gtk_widget_activate_action(GTK_WIDGET(list_->gobj()), "list.scroll-to-item", "u",
                             static_cast<unsigned>(index));
  if (GtkWidget* row = rowAt(index)) {
    gtk_widget_grab_focus(row);
    return;
  }
  focusSource_.disconnect();
  focusSource_ = Glib::signal_idle().connect([this, index] {
    GtkWidget* row = rowAt(index);
    if (row != nullptr && list_->has_focus()) gtk_widget_grab_focus(row);
    return false;
  });
}

Pango::TabArray ListBox::tabArray() const {
  Pango::TabArray tabs(static_cast<int>(tabPixels_.size()), true);
  for (std::size_t i = 0; i < tabPixels_.size(); ++i) {
    tabs.set_tab(static_cast<int>(i), Pango::TabAlign::LEFT, tabPixels_[i]);
  }
  return tabs;
}

void ListBox::applyTabs(GtkLabel* label) const {
  if (!tabPixels_.empty()) gtk_label_set_tabs(label, tabArray().gobj());
}

void ListBox::setTabStops(const std::vector<int>& dialogUnits) {
  // A dialog unit is a quarter of the average character width of the list's font.
  auto metrics =
      list_->get_pango_context()->get_metrics(list_->get_pango_context()->get_font_description());
  const double charWidth = static_cast<double>(metrics.get_approximate_char_width()) / PANGO_SCALE;
  tabPixels_.clear();
  for (int du : dialogUnits)
    tabPixels_.push_back(static_cast<int>(std::lround(du * charWidth / 4)));
  for (GtkLabel* label : rows_) applyTabs(label);
}

std::u16string ListBox::visibleText(int index) const {
  if (index < 0 || index >= count()) return {};
  flush();
  // The row's own widget when it is on screen; otherwise the same text laid out as a row is.
  Glib::RefPtr<Pango::Layout> layout;
  std::string utf8;
  Gtk::Label* row = nullptr;
  for (const auto& [item, label] : bound_) {
    if (gtk_list_item_get_position(item) == static_cast<unsigned>(index)) row = Glib::wrap(label);
  }
  if (row != nullptr) {
    layout = row->get_layout();
    utf8 = row->get_text().raw();
  } else {
    utf8 = ModPub::ToUtf8(items_[static_cast<std::size_t>(index)]);
    layout = const_cast<Gtk::ListView*>(list_)->create_pango_layout(utf8);
    if (!tabPixels_.empty()) {
      Pango::TabArray tabs = tabArray();
      layout->set_tabs(tabs);
    }
  }
  std::u16string shown;
  // Keep each character whose left edge lies inside the list's width.
  for (std::size_t i = 0; i < utf8.size();) {
    const Pango::Rectangle pos = layout->index_to_pos(static_cast<int>(i));
    std::size_t next = i + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    const bool drawn = utf8[i] != '\t';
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

ListView::ListView(Container& parent, const Rect& r) : model_(emptyRows()) {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_ellipsize(Pango::EllipsizeMode::END);
    // The cell says the title (below); the label inside would say it again, and its
    // tooltip once more as a description.
    gtk_accessible_update_state(GTK_ACCESSIBLE(label->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                                -1);
    item->set_child(*label);
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = static_cast<Gtk::Label*>(item->get_child());
    label->set_text(rowText(item));
    // A title cut short in its cell is still there whole on hover.
    label->set_tooltip_text(rowText(item));
    // The cell is what a screen reader moves between: it says the title.
    if (Gtk::Widget* cell = label->get_parent()) {
      gtk_accessible_update_property(GTK_ACCESSIBLE(cell->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     rowText(item).c_str(), -1);
    }
  });
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  describeScrollBars(*scroller);
  grid_ = Gtk::make_managed<Gtk::GridView>(Gtk::NoSelection::create(model_), factory);
  // Fifteen titles in three rows of five fill the strip.
  grid_->set_min_columns(5);
  grid_->set_max_columns(5);
  grid_->set_single_click_activate(true);
  grid_->add_css_class("tk-hot");
  grid_->signal_activate().connect([this](unsigned position) {
    const int index = static_cast<int>(position);
    deferToMainLoop([this, index] { clickItem(index); });
  });
  scroller->set_child(*grid_);
  attach(parent, std::move(scroller), r);
}

void ListView::add(std::u16string text) {
  model_->append(toGtk(text));
  items_.push_back(std::move(text));
}

std::u16string ListView::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

void ListView::clickItem(int index) {
  if (onItemClick_ && index >= 0 && index < count()) onItemClick_(items_[index]);
}

}  // namespace tk

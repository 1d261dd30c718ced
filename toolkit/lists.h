// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The lists: list boxes of entries and the strip of clickable hot titles. Both keep their
// entries in a model and make widgets only for the rows on screen, so ten thousand entries
// cost about what their text does.

#include <gtkmm/gridview.h>
#include <gtkmm/listview.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/stringlist.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/controls.h"

namespace tk {

// List box whose entries keep their insertion order; text after a TAB is drawn at the next
// tab stop, so with far stops an entry shows only its label. A double-click or Enter on a
// row selects it and raises the double-click handler.
class ListBox : public Control {
 public:
  ListBox(Container& parent, const Rect& r);
  ~ListBox() override;
  void clear();
  void addItem(std::u16string text);
  int count() const { return static_cast<int>(items_.size()); }
  std::u16string item(int index) const;
  std::u16string selectedText() const;
  int selectedIndex() const;
  void select(int index);
  // Tab stops in dialog units (a quarter of the font's average character width).
  void setTabStops(const std::vector<int>& dialogUnits);
  std::vector<int> tabStopsPixels() const { return tabPixels_; }
  // The text an entry shows within the list's width (the label before the first TAB when
  // the first stop lies beyond it).
  std::u16string visibleText(int index) const;
  // The keyboard came to the list: the focus goes to its current row (the selected one, else
  // the first), so the row shows and the arrows move on from it.
  void focusCurrentRow();
  void setOnDoubleClick(std::function<void()> handler) { onDoubleClick_ = std::move(handler); }
  void doubleClick();
  Gtk::ListView& gtk() { return *list_; }

 private:
  Pango::TabArray tabArray() const;
  void applyTabs(GtkLabel* label) const;
  static void setupRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self);
  static void bindRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self);
  static void unbindRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self);
  static void teardownRow(GtkSignalListItemFactory*, GtkListItem* item, ListBox* self);
  // Rows reach the model in batches: one change per batch instead of one per entry.
  void flush() const;
  // The row widget showing the entry at index, when it is on screen.
  GtkWidget* rowAt(int index) const;
  Gtk::ListView* list_ = nullptr;
  Glib::RefPtr<Gtk::StringList> model_;
  Glib::RefPtr<Gtk::SingleSelection> selection_;
  std::vector<std::u16string> items_;
  mutable std::vector<Glib::ustring> pending_;
  mutable sigc::connection flushSource_;
  sigc::connection focusSource_;
  // Row widgets alive, and those showing an entry right now with their list item.
  std::set<GtkLabel*> rows_;
  std::map<GtkListItem*, GtkLabel*> bound_;
  Glib::RefPtr<Gtk::SignalListItemFactory> factory_;
  std::vector<int> tabPixels_;
  double widthPixels_ = 0;
  std::function<void()> onDoubleClick_;
};

// A strip of clickable titles; a click passes the item's text.
class ListView : public Control {
 public:
  ListView(Container& parent, const Rect& r);
  void add(std::u16string text);
  int count() const { return static_cast<int>(items_.size()); }
  std::u16string item(int index) const;
  void setOnItemClick(std::function<void(std::u16string_view)> handler) {
    onItemClick_ = std::move(handler);
  }
  void clickItem(int index);
  Gtk::GridView& gtk() { return *grid_; }

 private:
  Gtk::GridView* grid_ = nullptr;
  Glib::RefPtr<Gtk::StringList> model_;
  std::vector<std::u16string> items_;
  std::function<void(std::u16string_view)> onItemClick_;
};

}  // namespace tk

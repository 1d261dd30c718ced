#pragma once

// The lists: list boxes of entries and the strip of clickable hot titles.

#include <gtkmm/flowbox.h>
#include <gtkmm/listbox.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tk_controls.h"

namespace tk {

// List box whose entries keep their insertion order; text after a TAB is drawn at the next
// tab stop, so with far stops an entry shows only its label.
class ListBox : public Control {
 public:
  ListBox(Container& parent, const Rect& r);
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
  void setOnDoubleClick(std::function<void()> handler) { onDoubleClick_ = std::move(handler); }
  void doubleClick();
  Gtk::ListBox& gtk() { return *list_; }

 private:
  void applyTabs(Gtk::Label& label) const;
  Gtk::ListBox* list_ = nullptr;
  std::vector<std::u16string> items_;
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

 private:
  Gtk::FlowBox* flow_ = nullptr;
  std::vector<std::u16string> items_;
  std::function<void(std::u16string_view)> onItemClick_;
};

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What an engine may do to the window it works for. The window implements this; the
// engines never see a widget, so their parsing is testable without a display.

#include <string>
#include <string_view>

namespace engines {

// A list box as the engines use it: entries in insertion order.
class ListTarget {
 public:
  virtual ~ListTarget() = default;
  virtual void clear() = 0;
  // May throw, as a bounded list does: the engines add entries one at a time, so a throw
  // stops the adding there and ends the command with what the list holds.
  virtual void addItem(std::u16string text) = 0;
  virtual int count() const = 0;
  virtual std::u16string item(int index) const = 0;
  // Text of the selected entry, "" when none is selected.
  virtual std::u16string selectedText() const = 0;
};

class EngineWindow {
 public:
  virtual ~EngineWindow() = default;

  // Text1: the search box's text, unchanged (not trimmed).
  virtual std::u16string searchText() const = 0;
  // List1: the title list, one entry (title, TAB, book link) per book found.
  virtual ListTarget& titleList() = 0;
  // List2: the site list, one entry (site name, TAB, directory id or link) per carrying site.
  virtual ListTarget& siteList() = 0;
  // LV: the hot list of popular titles; adds one at its end.
  virtual void addHotTitle(std::u16string title) = 0;

  // PicSo: the wait panel of the SoShu title search.
  virtual void setWaitPanelVisible(bool visible) = 0;
  // PicBook: the progress panel of the site lookups and the catalogue openings.
  virtual void setProgressPanelVisible(bool visible) = 0;
  // LblBook: the caption on PicBook.
  virtual void setProgressCaption(std::u16string caption) = 0;

  // BookName: the chosen title, ending in its TAB; set by the lookups, shown by the openings.
  virtual std::u16string& bookName() = 0;
  // WebName: the site name of the last SoShu catalogue opening.
  virtual std::u16string& webName() = 0;

  // The main window's caption, the title of the lookups' messages.
  virtual std::u16string mainCaption() const = 0;
  // Modal message, information icon, one OK button.
  virtual void showInfo(std::u16string_view text, std::u16string_view title) = 0;

  // Handle pending events once. Throws when the window was closed meanwhile, so a
  // command never touches a window that is gone.
  virtual void pumpEvents() = 0;
  // GetHtml, with the same check after the wait.
  virtual std::u16string fetchPage(std::u16string_view url) = 0;
  // The next fetchPage(url) may be sent now, before the events that paint a panel are
  // handled, so the network is the only wait: fetchPage still says how the fetch went. The
  // request may be pushed out through the main loop, so other handlers may run, and it
  // throws as pumpEvents does. A window that fetches only when asked does nothing here.
  virtual void startFetch(std::u16string_view url) { (void)url; }
  // Hands url to the reading pane (http and https only; anything else throws).
  virtual void navigatePane(std::u16string_view url) = 0;
};

}  // namespace engines

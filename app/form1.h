// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The working window: hot titles, search box, engine options, title and site lists, the
// reading pane, the busy panels and the two timers. The first instance alive is the main
// window; further instances are pop-up windows that pages ask for.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtkmm/eventcontrollerkey.h>

#include "app/toolkit.h"
#include "browser/webbrowser.h"
#include "engines/window_ops.h"
#include "web/modpub.h"

class Form1 : private engines::EngineWindow {
 public:
  // A pop-up's pane is a view related to the asking pane, so WebKit can show the page in it.
  explicit Form1(browser::BrowserObject related = nullptr);
  ~Form1() override;
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // The first Form1 created that is still alive.
  static Form1* mainWindow();
  // Every Form1 alive, oldest first.
  static std::vector<Form1*> instances();
  // Commands (and loads) of any window that are waiting for a page right now.
  static int commandsRunning();
  // Pop-up windows created for pages and not yet freed.
  static int popupCount();
  // Frees the pop-up windows that are closed and wait for nothing.
  static void freeClosedPopups();

  tk::Window& window() { return window_; }

  // Controls.
  tk::ListBox& List1() { return *List1_; }  // books found: "title TAB link" per entry
  tk::ListBox& List2() { return *List2_; }  // sites carrying the chosen book: "name TAB link"
  tk::TextBox& Text1() { return *Text1_; }  // the title to search for
  tk::CommandButton& Command1() { return *Command1_; }  // "搜书": runs the title search
  tk::OptionButton& OpSH() { return *OpSH_; }           // "搜书引擎": chooses the SoShu engine
  tk::OptionButton& OpSD() { return *OpSD_; }           // "搜读引擎": chooses the SoDu engine
  tk::ListView& LV() { return *LV_; }  // hot titles of the portal; a click fills Text1
  tk::PictureBox& Picture1() { return *Picture1_; }  // banner picture
  browser::WebBrowser& Wb() { return *Wb_; }         // reading pane: the opened catalogue page
  tk::PictureBox& PicSo() { return *PicSo_; }        // wait panel over the pane: SoShu title search
  tk::PictureBox& PicBook() { return *PicBook_; }    // progress panel: lookups and openings
  tk::Label& Label1() { return *Label1_; }           // PicSo's fixed wait message
  tk::Label& LblBook() { return *LblBook_; }  // PicBook's caption: the book (and site) worked on
  tk::Image& ImgSo() { return *ImgSo_; }      // search icon that circles while a command runs
  tk::Timer& Timer1() { return Timer1_; }     // 10 ms pop-up sweep, on from the first site opening
  tk::Timer& Timer2() { return Timer2_; }     // 200 ms search-icon animation (moves ImgSo)

  // Window-level variables.
  // Engine of the last search, 0 SoShu, 1 SoDu; the list double-clicks follow it.
  std::int16_t SoE() const { return SoE_; }
  // Title part of the chosen List1 entry (TAB included), named by the catalogue opening.
  const std::u16string& BookName() const { return BookName_; }
  // Name of the site being opened (SoShu opening).
  const std::u16string& WebName() const { return WebName_; }
  // Pop-ups this window's pane asked for since its last sweep; the next is captioned "AD"+n.
  std::int16_t ADnum() const { return ADnum_; }
  // Animation counter of ImgSo: 4 after the load, one up per Timer2 tick, wraps.
  std::int16_t IcoNum() const { return IcoNum_; }
  // For tests that start the animation counter near its limit.
  void setIcoNum(std::int16_t value) { IcoNum_ = value; }

  // True while a command or the load sequence of this window waits for a page.
  bool isBusy() const { return busyDepth_ > 0; }
  bool isLoaded() const { return loaded_; }
  // Escape: the command (or load) of this window that waits for a page stops at once, keeps
  // what it listed and says nothing. False when none runs.
  bool cancelCommand();
  bool isClosed() const { return window_.isDestroyed(); }

  // Event handlers.
  // Load sequence: tab stops, IcoNum, maximize the main window, select OpSH, hot list. Now:
  // the hot list is fetched before the load returns. Behind (the main window at start): it
  // is fetched from the event loop right after, and every command works while it comes.
  enum class HotList { Now, Behind };
  void Form_Load(HotList when = HotList::Now);
  // The hot list has been asked for and has not arrived or failed yet.
  bool hotListPending() const { return hotListPending_; }
  // The line in the hot list's place when it could not be filled; empty while none is shown.
  std::u16string hotListProblem() const;
  void Command1_Click();  // title search with the engine the options choose; sets SoE
  void List1_DblClick();  // carrying sites of the chosen title, engine of SoE
  void List2_DblClick();  // opens the chosen site's catalogue in Wb, engine of SoE
  void LV_ItemClick(std::u16string_view itemText);  // hot title into Text1
  void Timer1_Timer();                              // one pop-up sweep (app/popups.h)
  void Timer2_Timer();                              // one step of ImgSo round its square
  void Wb_NavigateComplete2();  // the pane loaded (or failed): PicBook down, Timer2 off
  // A page asks for a new window: a pop-up captioned "AD"+ADnum serves it (app/popups.h).
  void Wb_NewWindow2(browser::BrowserObject& newWindowView, bool& Cancel);
  // The pane failed (an opening that did not load, a page stopped or dead): the main window
  // says it in a message box, as a failed search is said; pop-ups, about to be swept, do not.
  void Wb_Failed(std::u16string_view line);

  // Engine procedures of this window (the engines/ functions, run on this window); the
  // commands run them, through SoE.
  // GetHotBook fills LV (a pop-up's from the page the main window fetched last, see
  // engines/hotlist.h); GetBNameSoShu and GetBookName_SoDu each run a whole title search
  // into List1; BNameClick_* list the chosen book's carrying sites in List2; LoadWed_*
  // open the chosen site's catalogue in Wb.
  void GetHotBook();
  void GetBNameSoShu();
  void BNameClick_SoShu();
  void LoadWed_SoShu();
  void GetBookName_SoDu();
  void BNameClick_SoDu();
  void LoadWed_SoDu();

 private:
  class BusyScope;
  class ListAdapter;

  // engines::EngineWindow
  std::u16string searchText() const override;
  engines::ListTarget& titleList() override;
  engines::ListTarget& siteList() override;
  void addHotTitle(std::u16string title) override;
  void setWaitPanelVisible(bool visible) override;
  void setProgressPanelVisible(bool visible) override;
  void setProgressCaption(std::u16string caption) override;
  std::u16string& bookName() override { return BookName_; }
  std::u16string& webName() override { return WebName_; }
  std::u16string mainCaption() const override;
  void showInfo(std::u16string_view text, std::u16string_view title) override;
  void pumpEvents() override;
  std::u16string fetchPage(std::u16string_view url) override;
  void startFetch(std::u16string_view url) override;
  void navigatePane(std::u16string_view url) override;

  void buildControls(browser::BrowserObject related);
  // GetHotBook with its failure said in the hot list's place.
  void fillHotList();
  // What a screen reader hears of each control: names, roles, labels, busy panels.
  void describeForReaders();
  bool onWindowKey(unsigned keyval, Gdk::ModifierType state);
  // A character typed where it has nowhere to go goes to the search box instead.
  bool typeIntoSearchBox(gunichar character);
  // Reports a failed search or opening and leaves the window usable.
  void reportFailure(const std::exception& error, std::u16string_view whatFailed);
  // A search or lookup offered more entries than one command lists: say so once.
  void reportListFull(std::u16string_view title);
  void windowDestroyed();
  // The outermost BusyScope begins or ends a command: per-command state starts afresh.
  void beginCommand();
  void endCommand();

  tk::Window window_;
  std::unique_ptr<tk::Image> Background_;
  std::unique_ptr<browser::WebBrowser> Wb_;
  std::unique_ptr<tk::CommandButton> Command1_;
  std::unique_ptr<tk::TextBox> Text1_;
  std::unique_ptr<tk::ListBox> List1_;
  std::unique_ptr<tk::ListBox> List2_;
  std::unique_ptr<tk::PictureBox> PicSo_;
  std::unique_ptr<tk::Label> Label1_;
  std::unique_ptr<tk::PictureBox> PicBook_;
  std::unique_ptr<tk::Label> LblBook_;
  std::unique_ptr<tk::OptionButton> OpSD_;
  std::unique_ptr<tk::OptionButton> OpSH_;
  std::unique_ptr<tk::PictureBox> Picture1_;
  std::unique_ptr<tk::ListView> LV_;
  std::unique_ptr<tk::Label> Label4_;
  std::unique_ptr<tk::Image> ImgSo_;
  std::unique_ptr<tk::Label> Label2_;
  std::unique_ptr<tk::Label> Label3_;
  // Over LV: why the hot list is empty, and where to set the sites. A click opens the settings.
  std::unique_ptr<tk::Label> hotListLine_;
  // Tab, Shift+Tab, F6 and the arrows of the option group.
  std::unique_ptr<tk::FocusCycle> focus_;
  // Escape while a command waits; a character typed where no text goes, into Text1.
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
  tk::Timer Timer1_{10};
  tk::Timer Timer2_{200};
  // List1 and List2 as the engines fill them, with the per-command bound on entries.
  std::unique_ptr<ListAdapter> titles_;
  std::unique_ptr<ListAdapter> sites_;

  std::int16_t SoE_ = 0;
  std::u16string BookName_;
  std::u16string WebName_;
  std::int16_t ADnum_ = 0;
  std::int16_t IcoNum_ = 0;

  bool loaded_ = false;
  bool hotListPending_ = false;
  sigc::connection hotListStart_;  // the hot list's fetch, queued by a load Behind
  // A message box of the pane is up: a second failure meanwhile goes to stderr only.
  bool paneMessageUp_ = false;
  int busyDepth_ = 0;
  bool navigated_ = false;
  // Cancelled when the window goes, so every fetch of this window stops at once.
  GCancellable* cancel_ = nullptr;
  // Cancelled by Escape: the running command's fetches stop. Made anew for each command.
  GCancellable* commandCancel_ = nullptr;
  // Pages fetched in the running command, so no page is fetched twice in one command.
  std::map<std::u16string, ModPub::Page, std::less<>> pageCache_;
  // The page the running command sent ahead, with its address, until fetchPage reads it.
  std::optional<std::pair<std::u16string, ModPub::PendingPage>> sentAhead_;
  // The last page fetched in the running (or last) command: named in failure messages.
  std::u16string lastUrl_;
  int lastStatus_ = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The reading pane: a WebKit web view with the few operations and events the window uses,
// and what a reader expects of a browser: back, forward, reload, zoom and stop keys, the
// mouse's back and forward buttons, night mode and a reader view.

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/widget.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "browser/reader.h"
#include "browser/session.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;

namespace browser {

// What a pane hands back for a new window: the view that is to show the page.
using BrowserObject = WebKitWebView*;

class WebBrowser {
 public:
  // A pane of its own, or one related to another pane's view, as WebKit requires for the
  // view that shows a page's new window. Every pane uses the shared session and content.
  explicit WebBrowser(BrowserObject related = nullptr);
  ~WebBrowser();
  WebBrowser(const WebBrowser&) = delete;
  WebBrowser& operator=(const WebBrowser&) = delete;

  Gtk::Widget& widget() { return *widget_; }

  // Starts loading url and returns at once. Only http and https URLs are loaded; any other
  // throws std::invalid_argument.
  void Navigate(std::u16string_view url);
  // The address the pane shows or is loading, "" before the first navigation.
  std::u16string currentAddress() const;

  // Marks the pane as one that may receive a page's new window. The first call with true
  // raises onRegistered, which is where a new window's load sequence starts.
  void setRegisterAsBrowser(bool value);

  BrowserObject Object() const { return view_; }

  // Lets page scripts open windows without a user gesture (WebKit blocks them by default).
  void setScriptsMayOpenWindows(bool allow);

  // What the keys and buttons do.
  void goBack();
  void goForward();
  void reload();
  void stop();
  // Zoom in 10 % steps, kept between 50 % and 300 %; 0 returns to 100 %.
  void zoomBy(int steps);
  void resetZoom();
  double zoom() const;
  // Shows the page in the reader view, or the page again when the view is on; when the
  // page has no article it stays as it is and the reason goes to stderr.
  void toggleReaderView();
  // Follows the page's next / previous chapter link, or its catalogue link. In the reader
  // view the page opens there too, from the chapter fetched ahead when it is that one;
  // without it the pane opens the link as any other. A page without the link stays.
  void turnChapter(ReaderTurn turn);

  // New windows one run of a page's scripts may open: WebKit keeps the page of every window
  // opened in a run in the web process until the run returns, closed or not. Beyond it the
  // page gets no window, and stderr says so once per run.
  static constexpr int kNewWindowsPerRun = 50;

  // A navigation that has not committed after this long is stopped, and ends the busy state
  // as a finished one would.
  void setCommitDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
  static constexpr std::chrono::milliseconds kCommitDeadline{60000};

  // Starts WebKit's web process from an idle once the pane is first mapped, by loading an
  // empty page, so the first real page does not pay for it. That empty page raises no
  // event, is no history entry to go back to, and gives way to any Navigate.
  void warmUpWhenShown();
  // The same, once shown (another window, such as a splash on screen while this pane's
  // window is still hidden) has been mapped: the web process then starts while the reader
  // looks at that window.
  void warmUpWhenShown(Gtk::Widget& shown);

  // A navigation of the pane committed, failed, was stopped or ran out of time; the view
  // stopped loading. May come more than once for one page.
  std::function<void()> onNavigateComplete2;
  // A page asks for a new window: put the view that is to show it into newWindowView, or set
  // cancel.
  std::function<void(BrowserObject& newWindowView, bool& cancel)> onNewWindow2;
  // A view handed out for a new window is ready to be shown.
  std::function<void()> onReadyToShow;
  std::function<void()> onRegistered;
  // The reader view was shown ("shown"), left ("restored"), turned to another chapter
  // ("turned"), or could not be made ("no article", "failed", "no link"); for tests and the
  // status line.
  std::function<void(std::string result)> onReaderView;
  // The pane failed in a way the window should say, in one line: an opening that did not
  // load, or a page whose web process was stopped or died. Already said on stderr.
  std::function<void(std::u16string line)> onFailure;

 private:
  static void loadChanged(WebKitWebView*, int event, gpointer self);
  static gboolean loadFailed(WebKitWebView*, int, char*, GError*, gpointer self);
  static void isLoadingChanged(WebKitWebView*, GParamSpec*, gpointer self);
  static GtkWidget* create(WebKitWebView*, void* action, gpointer self);
  bool mayOpenNewWindow();
  void awaitEndOfRun();
  static void readyToShow(WebKitWebView*, gpointer self);
  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                              gpointer self);
  static void rootChanged(GtkWidget*, GParamSpec*, gpointer self);
  static void mapped(GtkWidget*, gpointer self);
  void warmUpSoon();
  static gboolean deadlinePassed(gpointer self);
  static void processTerminated(WebKitWebView*, int reason, gpointer self);

  // Ends the opening Navigate started with this line for the window (none when empty).
  void failOpening(std::u16string line);

  void raiseComplete();
  void armDeadline();
  void disarmDeadline();
  void attachToRoot();
  void detachFromRoot();
  bool onKey(guint keyval, Gdk::ModifierType state, bool fromRoot);
  bool onButton(const Glib::RefPtr<const Gdk::Event>& event);
  bool onScroll(double dy, const Glib::RefPtr<Gtk::EventControllerScroll>& scroll);
  bool warmEntryBehind() const;

  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  bool registered_ = false;

  // The busy state: raised at most once per load, so a commit and a stop do not both count.
  bool completeRaised_ = true;
  // A Navigate was asked for while another load ran: that load's end is not this one's.
  bool awaitingStart_ = false;
  std::chrono::milliseconds deadline_ = kCommitDeadline;
  guint deadlineSource_ = 0;
  // The address of the last Navigate, while its load has neither committed nor failed; and
  // whether its load started at all (else the page was never asked for).
  std::string opening_;
  bool openingStarted_ = false;
  // The pane stopped its own web process: that end is said already.
  bool terminating_ = false;

  // The warm-up page: loading, or loaded and still the only history entry.
  bool warmWanted_ = false;
  bool warming_ = false;
  bool warmed_ = false;
  bool navigatedOnce_ = false;
  // The widget whose mapping starts the warm-up, while it is awaited.
  GtkWidget* warmTrigger_ = nullptr;
  // A chapter opened from the reader view by a full load: the view comes back on after it.
  bool readerAfterLoad_ = false;

  // New windows given in the page's current run of scripts, while the web process has not
  // yet answered the question sent at the first of them; and whether a refusal was said.
  int newWindowsInRun_ = 0;
  bool refusalSaid_ = false;

  double scrollRest_ = 0;
  // Answers that come back after the pane is gone see it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  GtkWidget* root_ = nullptr;
  Glib::RefPtr<Gtk::EventControllerKey> viewKeys_;
  Glib::RefPtr<Gtk::EventControllerKey> rootKeys_;
  Glib::RefPtr<Gtk::EventControllerLegacy> viewButtons_;
  Glib::RefPtr<Gtk::EventControllerLegacy> rootButtons_;
  Glib::RefPtr<Gtk::EventControllerScroll> viewScroll_;
};

// The zoom level one step from level: 10 % steps, 0.5 to 3.0.
double steppedZoom(double level, int steps);
// The page a pane loads for its warm-up (see WebBrowser::warmUpWhenShown).
const char* warmUpPage();
// Whether a stock context-menu action stays in the pane's menu: no downloads, no new windows.
bool keepsContextMenuAction(int stockAction);

}  // namespace browser

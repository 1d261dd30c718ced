#pragma once

// The reading pane: a WebKit web view with the few operations and events the window uses.

#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace browser {

// What a pane hands back for a new window: the view that is to show the page.
using BrowserObject = WebKitWebView*;

class WebBrowser {
 public:
  // A pane of its own, or one related to another pane's view, as WebKit requires for the
  // view that shows a page's new window.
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
  bool registerAsBrowser() const { return registered_; }

  BrowserObject Object() const { return view_; }

  // Lets page scripts open windows without a user gesture (WebKit blocks them by default).
  void setScriptsMayOpenWindows(bool allow);

  // A navigation of the pane committed, or failed.
  std::function<void()> onNavigateComplete2;
  // A page asks for a new window: put the view that is to show it into newWindowView, or set
  // cancel.
  std::function<void(BrowserObject& newWindowView, bool& cancel)> onNewWindow2;
  // A view handed out for a new window is ready to be shown.
  std::function<void()> onReadyToShow;
  std::function<void()> onRegistered;

 private:
  static void loadChanged(WebKitWebView*, int event, gpointer self);
  static gboolean loadFailed(WebKitWebView*, int, char*, GError*, gpointer self);
  static GtkWidget* create(WebKitWebView*, void* action, gpointer self);
  static void readyToShow(WebKitWebView*, gpointer self);

  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  bool registered_ = false;
};

}  // namespace browser

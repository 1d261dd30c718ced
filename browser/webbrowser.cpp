#include "browser/webbrowser.h"

#include <webkit/webkit.h>

#include <stdexcept>

#include "web/modpub.h"
#include "web/text.h"

namespace browser {

WebBrowser::WebBrowser(BrowserObject related) {
  view_ =
      related != nullptr
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr))
          : WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_object_ref_sink(view_);
  widget_ = Glib::wrap(GTK_WIDGET(view_));
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebBrowser::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebBrowser::loadFailed), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebBrowser::create), this);
  g_signal_connect(view_, "ready-to-show", G_CALLBACK(&WebBrowser::readyToShow), this);
}

WebBrowser::~WebBrowser() {
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
    if (GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), GTK_WIDGET(view_));
  }
  g_object_unref(view_);
}

void WebBrowser::Navigate(std::u16string_view url) {
  const std::string utf8 = ModPub::ToUtf8(url);
  if (!ModPub::IsWebAddress(url)) {
    throw std::invalid_argument("not an http or https address: " + utf8);
  }
  webkit_web_view_load_uri(view_, utf8.c_str());
}

std::u16string WebBrowser::currentAddress() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri == nullptr ? std::u16string() : ModPub::FromUtf8(uri);
}

void WebBrowser::setRegisterAsBrowser(bool value) {
  const bool first = value && !registered_;
  registered_ = value;
  if (first && onRegistered) onRegistered();
}

void WebBrowser::setScriptsMayOpenWindows(bool allow) {
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                allow);
}

void WebBrowser::loadChanged(WebKitWebView*, int event, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  if (event == WEBKIT_LOAD_COMMITTED && pane->onNavigateComplete2) pane->onNavigateComplete2();
}

gboolean WebBrowser::loadFailed(WebKitWebView*, int, char*, GError*, gpointer self) {
  // A failed navigation ends the busy state too, or the panel would stay up for ever.
  auto* pane = static_cast<WebBrowser*>(self);
  if (pane->onNavigateComplete2) pane->onNavigateComplete2();
  return FALSE;
}

GtkWidget* WebBrowser::create(WebKitWebView*, void*, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  BrowserObject newWindowView = nullptr;
  bool cancel = false;
  if (pane->onNewWindow2) pane->onNewWindow2(newWindowView, cancel);
  if (cancel || newWindowView == nullptr) return nullptr;
  return GTK_WIDGET(newWindowView);
}

void WebBrowser::readyToShow(WebKitWebView*, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  if (pane->onReadyToShow) pane->onReadyToShow();
}

}  // namespace browser

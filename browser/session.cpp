// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/session.h"

#include <webkit/webkit.h>

#include "browser/reader_script.h"

namespace browser {

WebKitNetworkSession* networkSession() {
  static WebKitNetworkSession* session = [] {
    // Pages are asked for in Chinese, and text without a lang of its own is laid out as
    // Simplified Chinese, so Han characters take their Chinese forms whatever the locale.
    const gchar* const languages[] = {kTextLanguage, nullptr};
    webkit_web_context_set_preferred_languages(webkit_web_context_get_default(), languages);
    return webkit_network_session_new_ephemeral();
  }();
  return session;
}

void setNetworkProxy(const std::string& uri) {
  if (uri.empty()) {
    webkit_network_session_set_proxy_settings(networkSession(), WEBKIT_NETWORK_PROXY_MODE_DEFAULT,
                                              nullptr);
    return;
  }
  const char* const direct[] = {"127.0.0.1", "localhost", "::1", nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri.c_str(), direct);
  webkit_network_session_set_proxy_settings(networkSession(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                            settings);
  webkit_network_proxy_settings_free(settings);
}

WebKitUserContentManager* contentManager() {
  static WebKitUserContentManager* manager = [] {
    WebKitUserContentManager* m = webkit_user_content_manager_new();
    addReaderScripts(m);
    addReaderScriptHandler(m);
    return m;
  }();
  return manager;
}

std::string defaultUserAgent() {
  WebKitSettings* settings = webkit_settings_new();
  std::string agent = webkit_settings_get_user_agent(settings);
  g_object_unref(settings);
  return agent;
}

}  // namespace browser

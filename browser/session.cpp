// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/session.h"

#include <webkit/webkit.h>

namespace browser {

WebKitNetworkSession* networkSession() {
  static WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  return session;
}

WebKitUserContentManager* contentManager() {
  static WebKitUserContentManager* manager = [] {
    WebKitUserContentManager* m = webkit_user_content_manager_new();
    addReaderScripts(m);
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

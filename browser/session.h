// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What every reading pane of the process shares: one ephemeral network session (nothing is
// written to the user's cache or data folders) and one content manager, which holds the
// ad-blocking filters (browser/filters.h), the night-mode style sheet and the reader-view
// scripts (browser/styles.h).

#include <string>

#include "browser/filters.h"
#include "browser/styles.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace browser {

// The language the panes ask pages in and lay out unmarked text in.
inline constexpr char kTextLanguage[] = "zh-CN";
// The charset of a page that names none, as the tool's own fetches read such pages: the
// superset of the older Chinese sets.
inline constexpr char kDefaultCharset[] = "GB18030";

// Created on first use; kept for the life of the process.
WebKitNetworkSession* networkSession();
WebKitUserContentManager* contentManager();

// The user agent WebKit's own settings give a view, e.g. for page fetches that should look
// like the pane's.
std::string defaultUserAgent();

// Sends the panes' requests for hosts other than this machine through the HTTP proxy at uri
// ("http://127.0.0.1:PORT"); requests to 127.0.0.1 and localhost go straight. An empty uri
// returns to the system's settings.
void setNetworkProxy(const std::string& uri);

}  // namespace browser

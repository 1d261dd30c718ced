// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/styles.h"

#include <webkit/webkit.h>

#include <string>

#include "browser/reader.h"
#include "browser/resources.h"
#include "browser/session.h"

namespace browser {
namespace {

// Puts night mode and the reader view into pages through the content manager the panes share, with
// texts read from the resource bundle. Night mode is one process-wide state whose sheet is added
// and removed as it changes. The scripts go in once, while contentManager() builds the manager.
constexpr char kNightStyle[] = "/app/talvenor/reader/night.css";
constexpr char kReadability[] = "/app/talvenor/reader/Readability.js";
constexpr char kSanitiser[] = "/app/talvenor/reader/purify.js";
constexpr char kReaderScript[] = "/app/talvenor/reader/reader.js";

struct Night {
  bool on = false;
  WebKitUserStyleSheet* sheet = nullptr;
};

Night& night() {
  static Night n;
  return n;
}

}  // namespace

void setNightMode(bool on) {
  Night& n = night();
  // A repeated value stops here, so the sheet is not added twice.
  if (n.on == on) return;
  n.on = on;
  WebKitUserContentManager* m = contentManager();
  // Built at the first change and then kept, since removal needs the same object that was added.
  if (n.sheet == nullptr) {
    const std::string css = resourceText(kNightStyle);
    n.sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                          WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  }
  if (on) {
    webkit_user_content_manager_add_style_sheet(m, n.sheet);
  } else {
    webkit_user_content_manager_remove_style_sheet(m, n.sheet);
  }
}

bool nightMode() { return night().on; }

void addReaderScripts(WebKitUserContentManager* manager) {
  const std::string readability = resourceText(kReadability);
  const std::string sanitiser = resourceText(kSanitiser);
  const std::string reader = resourceText(kReaderScript);
  // All three or none: a partial script would fail in every page.
  if (readability.empty() || sanitiser.empty() || reader.empty()) return;
  // One script: the libraries first, then the view that uses them.
  const std::string source = readability + "\n;\n" + sanitiser + "\n;\n" + reader;
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kReaderWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference.
  webkit_user_script_unref(script);
}

}  // namespace browser

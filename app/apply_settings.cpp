// SPDX-License-Identifier: GPL-3.0-or-later

// The settings put to use by the panes and the page fetch. Apart from the start, because they
// need WebKit, which the program loads only behind the splash.

#include <gdk/gdk.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/modmain.h"
#include "app/version.h"
#include "browser/guards.h"
#include "browser/reader_script.h"
#include "browser/session.h"
#include "web/modpub.h"
#include "web/settings.h"

namespace ModMain {

std::string DefaultUserAgent() {
  // WebKit asks the display for GL while it makes its settings; with compositing off it does
  // not, so a run without a display (--check) sends the same text as the window.
  const bool display = gdk_display_get_default() != nullptr;
  const bool setHere = !display && std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr;
  if (setHere) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  std::string agent = std::string("Talvenor/") + app::kVersion + " " + browser::defaultUserAgent();
  if (setHere) unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return agent;
}

void ApplyReadingSettings() {
  browser::setContentBlocking(ModPub::settings::settingBool("Reading", "ContentBlocking", true));
  browser::setNightMode(ModPub::settings::settingBool("Reading", "NightMode", false));
  // 0, when the file does not say: the limit derived from the machine's memory.
  browser::setMemoryLimitMiB(static_cast<std::uint32_t>(
      ModPub::settings::settingNumber("Reading", "MemoryLimitMiB").value_or(0)));
  browser::setReaderScript(browser::readerScriptNamed(
      ModPub::settings::settingString("Reading", "Script").value_or("")));
}

std::optional<std::string> ReadingValueInUse(std::string_view group, std::string_view key) {
  if (group != "Reading") return std::nullopt;
  if (key == "ContentBlocking") return browser::contentBlocking() ? "true" : "false";
  if (key == "NightMode") return browser::nightMode() ? "true" : "false";
  if (key == "Script") return std::string(browser::readerScriptWord(browser::readerScript()));
  return std::nullopt;
}

void SetUserAgentFromSettings() {
  const std::optional<std::string> configured = ModPub::settings::userAgent();
  ModPub::setUserAgent(configured ? *configured : DefaultUserAgent());
}

void ApplySettings() {
  SetUserAgentFromSettings();
  ApplyReadingSettings();
}

}  // namespace ModMain

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the reading-pane tests share: running a script in a pane's page and waiting for its
// answer, and waiting for a page to finish loading.

#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>

#include "browser/webbrowser.h"
#include "support/gui.h"
#include "web/text.h"

namespace browsertest {

// The script's value as text, or nothing when it threw or did not answer in time.
inline std::optional<std::string> evaluate(browser::WebBrowser& pane, const std::string& script,
                                           const char* world = nullptr) {
  struct Answer {
    bool done = false;
    std::optional<std::string> value;
  };
  auto* answer = new Answer;
  webkit_web_view_evaluate_javascript(
      pane.Object(), script.c_str(), -1, world, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        JSCValue* v =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (v != nullptr) {
          gchar* text = jsc_value_to_string(v);
          a->value = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(v);
        }
        a->done = true;
      },
      answer);
  testsupport::pumpUntil([&] { return answer->done; }, std::chrono::seconds(10));
  std::optional<std::string> value = answer->done ? answer->value : std::nullopt;
  if (answer->done) delete answer;  // else the late answer still writes into it
  return value;
}

// Waits until the pane shows url and has finished loading it.
inline bool loaded(browser::WebBrowser& pane, const std::u16string& url,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return testsupport::pumpUntil(
      [&] { return !webkit_web_view_is_loading(pane.Object()) && pane.currentAddress() == url; },
      timeout);
}

inline bool load(browser::WebBrowser& pane, const std::u16string& url) {
  pane.Navigate(url);
  return loaded(pane, url);
}

// The page's text as a reader sees it (hidden elements give none).
inline std::string visibleText(browser::WebBrowser& pane) {
  return evaluate(pane, "document.body ? document.body.innerText : ''").value_or("<no answer>");
}

}  // namespace browsertest

// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/reader.h"

#include <webkit/webkit.h>

namespace browser {
namespace {

struct Toggle {
  std::function<void(ReaderResult, std::string)> done;
};

void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* t = static_cast<Toggle*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  ReaderResult outcome = ReaderResult::Failed;
  std::string reason;
  if (value == nullptr) {
    reason = error != nullptr ? error->message : "script failed";
    g_clear_error(&error);
  } else {
    gchar* text = jsc_value_to_string(value);
    const std::string answer = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    if (answer == "shown") {
      outcome = ReaderResult::Shown;
    } else if (answer == "restored") {
      outcome = ReaderResult::Restored;
    } else if (answer.rfind("none:", 0) == 0) {
      outcome = ReaderResult::NoArticle;
      reason = answer.substr(5);
    } else {
      reason = answer.rfind("failed:", 0) == 0 ? answer.substr(7) : answer;
    }
  }
  if (t->done) t->done(outcome, reason);
  delete t;
}

}  // namespace

void toggleReader(WebKitWebView* view, std::function<void(ReaderResult, std::string)> done) {
  constexpr char kBody[] =
      "return window.__talvenorReader ? await window.__talvenorReader.toggle()"
      " : 'failed:reader script not loaded';";
  webkit_web_view_call_async_javascript_function(view, kBody, -1, nullptr, kReaderWorld, nullptr,
                                                 nullptr, &evaluated, new Toggle{std::move(done)});
}

}  // namespace browser

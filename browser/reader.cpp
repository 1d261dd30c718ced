// SPDX-License-Identifier: GPL-3.0-or-later

#include <webkit/webkit.h>

#include <iostream>

#include "browser/resources.h"

namespace browser {
namespace {

constexpr char kReadability[] = "/app/talvenor/reader/Readability.js";
constexpr char kReaderScript[] = "/app/talvenor/reader/reader.js";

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

GBytes* resourceBytes(const char* path) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (bytes == nullptr) {
    std::cerr << "talvenor: resource " << path << " missing: " << error->message << '\n';
    g_clear_error(&error);
  }
  return bytes;
}

std::string resourceText(const char* path) {
  GBytes* bytes = resourceBytes(path);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

void addReaderScripts(WebKitUserContentManager* manager) {
  const std::string readability = resourceText(kReadability);
  const std::string reader = resourceText(kReaderScript);
  if (readability.empty() || reader.empty()) return;
  // One script: the library first, then the view that uses it.
  const std::string source = readability + "\n;\n" + reader;
  WebKitUserScript* script = webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kReaderWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void toggleReader(WebKitWebView* view, std::function<void(ReaderResult, std::string)> done) {
  constexpr char kBody[] =
      "return window.__talvenorReader ? await window.__talvenorReader.toggle()"
      " : 'failed:reader script not loaded';";
  webkit_web_view_call_async_javascript_function(view, kBody, -1, nullptr, kReaderWorld, nullptr,
                                                 nullptr, &evaluated, new Toggle{std::move(done)});
}

}  // namespace browser

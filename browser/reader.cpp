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

struct Call {
  std::function<void(std::string)> done;
};

void called(GObject* view, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Call*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string answer;
  if (value == nullptr) {
    answer = std::string("failed:") + (error != nullptr ? error->message : "script failed");
    g_clear_error(&error);
  } else {
    gchar* text = jsc_value_to_string(value);
    answer = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
  }
  if (c->done) c->done(answer);
  delete c;
}

}  // namespace

void turnReader(WebKitWebView* view, ReaderTurn turn, std::function<void(TurnAnswer)> done) {
  const char* which = turn == ReaderTurn::Next       ? "next"
                      : turn == ReaderTurn::Previous ? "prev"
                                                     : "toc";
  const std::string body = std::string(
                               "return window.__talvenorReader ? await "
                               "window.__talvenorReader.go('") +
                           which + "') : 'none:reader script not loaded';";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, kReaderWorld, nullptr, nullptr, &called,
      new Call{[done = std::move(done)](std::string answer) {
        TurnAnswer a;
        auto after = [&answer](const char* prefix) -> const char* {
          const std::size_t n = std::char_traits<char>::length(prefix);
          return answer.compare(0, n, prefix) == 0 ? answer.c_str() + n : nullptr;
        };
        if (answer == "turned") {
          a.kind = TurnAnswer::Turned;
        } else if (const char* url = after("navigate-reader:")) {
          a.kind = TurnAnswer::OpenInReader;
          a.detail = url;
        } else if (const char* url2 = after("navigate:")) {
          a.kind = TurnAnswer::Open;
          a.detail = url2;
        } else if (const char* why = after("none:")) {
          a.kind = TurnAnswer::NoLink;
          a.detail = why;
        } else {
          a.kind = TurnAnswer::Failed;
          const char* why2 = after("failed:");
          a.detail = why2 != nullptr ? why2 : answer;
        }
        if (done) done(a);
      }});
}

void stepReader(WebKitWebView* view, int delta, std::function<void(bool)> done) {
  const std::string body = "return window.__talvenorReader ? window.__talvenorReader.step(" +
                           std::to_string(delta) + ") : 'page';";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, kReaderWorld, nullptr, nullptr, &called,
      new Call{[done = std::move(done)](const std::string& answer) {
        if (done) done(answer.rfind("stepped", 0) == 0);
      }});
}

void toggleReader(WebKitWebView* view, std::function<void(ReaderResult, std::string)> done) {
  constexpr char kBody[] =
      "return window.__talvenorReader ? await window.__talvenorReader.toggle()"
      " : 'failed:reader script not loaded';";
  webkit_web_view_call_async_javascript_function(view, kBody, -1, nullptr, kReaderWorld, nullptr,
                                                 nullptr, &evaluated, new Toggle{std::move(done)});
}

}  // namespace browser

// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/reader_script.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "browser/reader.h"
#include "web/script.h"
#include "web/text.h"

namespace browser {
namespace {

constexpr char kHandler[] = "talvenorReader";
// On each followed view: 0 while it shows the page's own characters, else the conversion + 1.
constexpr char kConvertingKey[] = "talvenor-reader-script";

void restoreEveryEntry(WebKitWebView* view);
void convertEveryEntry(WebKitWebView* view);

ReaderScript chosen = ReaderScript::Original;
std::vector<WebKitWebView*>& followed() {
  static std::vector<WebKitWebView*> views;
  return views;
}

ModPub::ScriptConversion conversionFor(ReaderScript script) {
  switch (script) {
    case ReaderScript::Taiwan:
      return ModPub::ScriptConversion::ToTaiwan;
    case ReaderScript::HongKong:
      return ModPub::ScriptConversion::ToHongKong;
    case ReaderScript::Original:
    case ReaderScript::Traditional:
      break;
  }
  return ModPub::ScriptConversion::ToTraditional;
}

int convertingState(WebKitWebView* view) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kConvertingKey));
}

// One call of the reader script; done gets its answer (nullptr when it failed) while the
// view is alive, and nothing once it is gone.
struct Call {
  GWeakRef view;
  std::function<void(WebKitWebView*, JSCValue*)> done;
};

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  g_clear_error(&error);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&call->view));
  if (view != nullptr) {
    if (call->done) call->done(view, value);
    g_object_unref(view);
  }
  if (value != nullptr) g_object_unref(value);
  g_weak_ref_clear(&call->view);
  delete call;
}

void callReader(WebKitWebView* view, const char* body, GVariant* arguments,
                std::function<void(WebKitWebView*, JSCValue*)> done) {
  auto* call = new Call{};
  g_weak_ref_init(&call->view, view);
  call->done = std::move(done);
  webkit_web_view_call_async_javascript_function(view, body, -1, arguments, kReaderWorld, nullptr,
                                                 nullptr, &answered, call);
}

std::vector<std::u16string> stringsOf(JSCValue* value) {
  std::vector<std::u16string> texts;
  if (value == nullptr || !jsc_value_is_array(value)) return texts;
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const int n = jsc_value_to_int32(length);
  g_object_unref(length);
  texts.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
    gchar* text = jsc_value_to_string(item);
    texts.push_back(ModPub::FromUtf8(text != nullptr ? text : ""));
    g_free(text);
    g_object_unref(item);
  }
  return texts;
}

// Shows converted texts in entry id of the view. Arguments may be strings, numbers and
// dictionaries only, so the texts go as a dictionary keyed by their index.
void showConverted(WebKitWebView* view, const std::string& id,
                   const std::vector<std::u16string>& texts) {
  GVariantDict list;
  g_variant_dict_init(&list, nullptr);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    g_variant_dict_insert(&list, std::to_string(i).c_str(), "s", ModPub::ToUtf8(texts[i]).c_str());
  }
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "s", id.c_str());
  g_variant_dict_insert(&args, "count", "i", static_cast<gint32>(texts.size()));
  g_variant_dict_insert_value(&args, "texts", g_variant_dict_end(&list));
  callReader(view,
             "return window.__talvenorReader ? window.__talvenorReader.setTexts(id, "
             "Array.from({length: count}, (_, i) => texts[i])) : false;",
             g_variant_dict_end(&args), {});
}

// Converts entry id of the view's reader script off the window's thread, and shows the
// result if the view still converts to the same characters when it is back.
void convertEntry(WebKitWebView* view, const std::string& id) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "s", id.c_str());
  callReader(view, "return window.__talvenorReader ? window.__talvenorReader.texts(id) : null;",
             g_variant_dict_end(&args), [id](WebKitWebView* v, JSCValue* value) {
               const int state = convertingState(v);
               std::vector<std::u16string> texts = stringsOf(value);
               if (state == 0 || texts.empty()) return;
               auto weak = std::make_shared<GWeakRef>();
               g_weak_ref_init(weak.get(), v);
               ModPub::convertScriptAsync(
                   std::move(texts), static_cast<ModPub::ScriptConversion>(state - 1),
                   [weak, id, state](std::vector<std::u16string> converted) {
                     auto* alive = static_cast<WebKitWebView*>(g_weak_ref_get(weak.get()));
                     g_weak_ref_clear(weak.get());
                     if (alive == nullptr) return;
                     if (convertingState(alive) == state) showConverted(alive, id, converted);
                     g_object_unref(alive);
                   });
             });
}

void restoreEveryEntry(WebKitWebView* view) {
  callReader(view,
             "return window.__talvenorReader ? window.__talvenorReader.restoreTexts() : false;",
             nullptr, {});
}

void setConverting(WebKitWebView* view, bool converting) {
  const int state = converting ? static_cast<int>(conversionFor(chosen)) + 1 : 0;
  g_object_set_data(G_OBJECT(view), kConvertingKey, GINT_TO_POINTER(state));
}

void convertEveryEntry(WebKitWebView* view) {
  callReader(view, "return window.__talvenorReader ? window.__talvenorReader.ids() : [];", nullptr,
             [](WebKitWebView* v, JSCValue* value) {
               for (const auto& id : stringsOf(value)) convertEntry(v, ModPub::ToUtf8(id));
             });
}

void entryMade(WebKitUserContentManager*, JSCValue* message, gpointer) {
  gchar* raw = jsc_value_to_string(message);
  const std::string id = raw != nullptr ? raw : "";
  g_free(raw);
  if (id.empty()) return;
  // The message does not say which view made it: every converting view is asked, and only
  // the one holding the entry has texts for it.
  for (WebKitWebView* view : followed()) {
    if (convertingState(view) != 0) convertEntry(view, id);
  }
}

void viewGone(gpointer, GObject* gone) {
  auto& views = followed();
  views.erase(std::remove(views.begin(), views.end(), reinterpret_cast<WebKitWebView*>(gone)),
              views.end());
}

}  // namespace

ReaderScript readerScriptNamed(std::string_view word) {
  if (word == "traditional") return ReaderScript::Traditional;
  if (word == "taiwan") return ReaderScript::Taiwan;
  if (word == "hongkong") return ReaderScript::HongKong;
  return ReaderScript::Original;
}

std::string_view readerScriptWord(ReaderScript script) {
  switch (script) {
    case ReaderScript::Traditional:
      return "traditional";
    case ReaderScript::Taiwan:
      return "taiwan";
    case ReaderScript::HongKong:
      return "hongkong";
    case ReaderScript::Original:
      break;
  }
  return "original";
}

void setReaderScript(ReaderScript script) {
  // The same choice again leaves each pane as it is, also one switched by Ctrl+Shift+T.
  if (script == chosen) return;
  chosen = script;
  // Panes already open follow at once: a view on the page's own characters is left so only
  // when the choice is the original.
  for (WebKitWebView* view : followed()) {
    const bool converting = chosen != ReaderScript::Original;
    setConverting(view, converting);
    if (converting) {
      convertEveryEntry(view);
    } else {
      restoreEveryEntry(view);
    }
  }
}
ReaderScript readerScript() { return chosen; }

void addReaderScriptHandler(WebKitUserContentManager* manager) {
  if (!webkit_user_content_manager_register_script_message_handler(manager, kHandler,
                                                                   kReaderWorld)) {
    std::cerr << "talvenor: reader view: no message handler; characters stay as they are\n";
    return;
  }
  g_signal_connect(manager, "script-message-received::talvenorReader", G_CALLBACK(&entryMade),
                   nullptr);
}

void followReaderScript(WebKitWebView* view) {
  followed().push_back(view);
  g_object_weak_ref(G_OBJECT(view), &viewGone, nullptr);
  setConverting(view, chosen != ReaderScript::Original);
}

bool toggleReaderScript(WebKitWebView* view) {
  const bool converting = convertingState(view) == 0;
  setConverting(view, converting);
  if (converting) {
    convertEveryEntry(view);
  } else {
    restoreEveryEntry(view);
  }
  return converting;
}

bool readerScriptConverting(WebKitWebView* view) { return convertingState(view) != 0; }

}  // namespace browser

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the reading-pane tests share: running a script in a pane's page and waiting for its
// answer, waiting for a page to finish loading, and reading the pane as it is drawn.

#include <webkit/webkit.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

// The pane as its window draws it now, one pixel per entry (premultiplied, 0xAARRGGBB);
// empty when the pane is not on screen.
inline std::vector<guint32> panePixels(browser::WebBrowser& pane) {
  GtkWidget* widget = GTK_WIDGET(pane.Object());
  const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  GtkNative* native = gtk_widget_get_native(widget);
  if (width < 2 || height < 2 || native == nullptr || !gtk_widget_get_mapped(widget)) return {};
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return {};
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(native), node, &bounds);
  gsk_render_node_unref(node);
  const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
  std::vector<guint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data()),
                       static_cast<gsize>(w) * 4);
  g_object_unref(texture);
  return pixels;
}

}  // namespace browsertest

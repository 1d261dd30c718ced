// SPDX-License-Identifier: GPL-3.0-or-later

// A real page in the reading pane that opens a window: WebKit asks the window for a view,
// the page opens in a pop-up window of the tool's own, and the sweep removes it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/form1.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

class WebKitPopupTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    server.page("/open.html",
                "<html><body><p>目录</p><script>window.open('/ad.html');</script></body></html>");
    server.page("/ad.html",
                "<html><body style='background: rgb(200, 0, 0)'><p>广告</p></body></html>");
    ASSERT_NO_FATAL_FAILURE(openWindow(offline(), Show::Yes));
    // WebKit blocks windows that scripts open without a user gesture; the test page needs one.
    main->Wb().setScriptsMayOpenWindows(true);
  }

  static Form1* popup() {
    for (Form1* f : Form1::instances()) {
      if (f != Form1::mainWindow()) return f;
    }
    return nullptr;
  }

  // Whether the pane draws its page's background colour at its centre, as the window shows it.
  static bool drawsRedAtCentre(Form1& form) {
    GtkWidget* pane = form.Wb().widget().gobj();
    const int width = gtk_widget_get_width(pane), height = gtk_widget_get_height(pane);
    GtkNative* native = gtk_widget_get_native(pane);
    if (width < 2 || height < 2 || native == nullptr) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(pane);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (node == nullptr) return false;
    GdkTexture* texture =
        gsk_renderer_render_texture(gtk_native_get_renderer(native), node, nullptr);
    gsk_render_node_unref(node);
    const int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<std::size_t>(w) * h * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
    g_object_unref(texture);
    // Premultiplied BGRA in memory order on a little-endian machine.
    const guchar* p = &pixels[(static_cast<std::size_t>(h / 2) * w + w / 2) * 4];
    return p[2] > 150 && p[1] < 50 && p[0] < 50;
  }

  testsupport::PageServer server;
  std::unique_ptr<Form1>& main = form;
};

TEST_F(WebKitPopupTest, PageOpensInAPopupWindowThatTheSweepRemoves) {
  main->window().setClientSize(12000, 9000);  // not the size a new window starts with
  ASSERT_TRUE(pumpUntil([&] { return main->window().width() == 12000; }, 5s));
  main->Wb().Navigate(server.base16() + u"/open.html");
  const std::u16string ad = server.base16() + u"/ad.html";
  ASSERT_TRUE(pumpUntil([&] {
    Form1* p = popup();
    return p != nullptr && p->window().isVisible() && p->Wb().currentAddress() == ad;
  })) << "the requested page opens in the new window";
  EXPECT_EQ(main->ADnum(), 1);
  EXPECT_EQ(popup()->window().caption(), u"AD1");
  EXPECT_TRUE(pumpUntil([&] { return drawsRedAtCentre(*popup()); }, 10s))
      << "the pop-up draws its page";
  EXPECT_FALSE(drawsRedAtCentre(*main)) << "the asking page is white";
  // Given the main window's size (its place is the window manager's to honour).
  EXPECT_TRUE(pumpUntil(
      [&] {
        return popup()->window().width() == main->window().width() &&
               popup()->window().height() == main->window().height();
      },
      5s))
      << popup()->window().width() << " x " << popup()->window().height() << " against "
      << main->window().width() << " x " << main->window().height();
  EXPECT_EQ(main->Wb().currentAddress(), server.base16() + u"/open.html");

  main->Timer1().setEnabled(true);  // as the first site double-click does
  EXPECT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }));
  EXPECT_EQ(main->ADnum(), 0);
  EXPECT_EQ(tk::Window::FindWindow(u"AD1"), nullptr);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(WebKitPopupTest, WithTheSweepRunningPopupsVanish) {
  main->Timer1().setEnabled(true);
  bool seen = false;
  main->Wb().Navigate(server.base16() + u"/open.html");
  ASSERT_TRUE(pumpUntil([&] {
    seen = seen || Form1::popupCount() > 0;
    return seen && Form1::popupCount() == 0;
  }));
  EXPECT_EQ(main->ADnum(), 0);
  EXPECT_EQ(tk::Window::all().size(), 1u);
  // The page that asked for the window is still shown in the main window.
  EXPECT_EQ(main->Wb().currentAddress(), server.base16() + u"/open.html");
}

}  // namespace

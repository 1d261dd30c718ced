// SPDX-License-Identifier: GPL-3.0-or-later

// The reading pane's keys and mouse buttons through real X input: back, forward, reload,
// zoom, stop, night mode and the reader view, from the pane and from the search box; the
// context menu without download and new-window items. Runs on its own (it owns the screen).

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::xdotool;

// Sends real key, button and wheel events to the reading pane and checks how the pane, the page
// and the sample server answer. Setup loads chapter 1 and then chapter 2, so a test begins on the
// second page with the first behind it in history. It then parks the pointer over the pane and
// gives it the focus, since clicks follow the pointer and keys follow the focus. Tests poll with
// pumpUntil after sending input, because the effect arrives later.
class PaneInputTest : public testsupport::SampleSitesWindowTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    SampleSitesWindowTest::SetUp();
    form->window().setCaption(u"阅读窗格按键测试");
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    const sample::Site& site = *sample::siteById(book.sites.front());
    catalogue = sites.baseUrl() + sample::siteCataloguePath(site.slug, book.id);
    first = u16(catalogue + "1.html");
    second = u16(catalogue + "2.html");
    ASSERT_TRUE(browsertest::load(form->Wb(), first));
    ASSERT_TRUE(browsertest::load(form->Wb(), second));
    pumpFor(300ms);
    pointAt(form->Wb().widget(), 400, 300);
    form->window().gtk().set_focus(form->Wb().widget());
  }
  void TearDown() override {
    browser::setNightMode(false);
    SampleSitesWindowTest::TearDown();
  }

  std::pair<int, int> onScreen(Gtk::Widget& widget, double x, double y) {
    return testsupport::screenPoint(widget, form->window(), x, y);
  }
  void pointAt(Gtk::Widget& widget, double x, double y) {
    auto [sx, sy] = onScreen(widget, x, y);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy)));
  }
  bool shows(const std::u16string& url) { return browsertest::loaded(form->Wb(), url, 10s); }
  // Drops the base URL to leave the server path of the second page, the form that requestCount is
  // asked with. It relies on catalogue beginning with baseUrl(), as SetUp builds it.
  std::string lastPath() const { return catalogue.substr(sites.baseUrl().size()) + "2.html"; }

  std::string catalogue;
  std::u16string first, second;
};

TEST_F(PaneInputTest, BackForwardAndReloadFromKeysAndButtons) {
  struct Step {
    const char* input;  // xdotool arguments
    bool toFirst;       // the page shown afterwards
  };
  // The steps form a chain from the second page: back shows the first, forward the second, and so
  // on, so a new step must start where the one before it ended. Buttons 8 and 9 are the back and
  // forward buttons of an X mouse.
  const Step steps[] = {
      {"key alt+Left", true}, {"key alt+Right", false}, {"click 8", true},
      {"click 9", false},     {"key alt+Left", true},   {"key alt+Right", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    // Panel and timer are switched on by hand, so finding them off later proves that this load
    // ended them.
    form->PicBook().setVisible(true);
    form->Timer2().setEnabled(true);
    ASSERT_TRUE(xdotool(s.input));
    EXPECT_TRUE(shows(s.toFirst ? first : second));
    EXPECT_TRUE(pumpUntil([&] { return !form->PicBook().isVisible(); }, 5s))
        << "a load the key started ends the busy panel";
    EXPECT_FALSE(form->Timer2().isEnabled());
  }
  for (const char* key : {"F5", "ctrl+r"}) {
    SCOPED_TRACE(key);
    // A reload leaves the address unchanged, so the proof is the server's count for the page: from
    // 4 it must reach exactly 5.
    const int before = sites.requestCount(lastPath());
    form->PicBook().setVisible(true);
    ASSERT_TRUE(xdotool(std::string("key ") + key));
    EXPECT_TRUE(pumpUntil([&] { return sites.requestCount(lastPath()) == before + 1; }, 10s));
    EXPECT_TRUE(shows(second));
    EXPECT_TRUE(pumpUntil([&] { return !form->PicBook().isVisible(); }, 5s));
  }
  // From the search box too, where typing still types.
  form->Text1().gtk().grab_focus();
  ASSERT_TRUE(xdotool("key alt+Left"));
  EXPECT_TRUE(shows(first));
  ASSERT_TRUE(xdotool("type ab"));
  // Exact equality shows that the shortcut put no character in the box and that the navigation did
  // not take the focus from it.
  EXPECT_TRUE(pumpUntil([&] { return form->Text1().text() == u"ab"; }, 5s));
}

TEST_F(PaneInputTest, ZoomStepsAndLimits) {
  struct Step {
    const char* input;
    double zoom;
  };
  // Runs as one chain from a zoom of 1.0 in steps of 0.1. Holding Ctrl over wheel clicks does the
  // same as the keys: button 4 is one notch up, and two clicks of button 5 take 1.1 to 0.9. Six
  // further steps down would give 0.3, so 0.5 shows the lower limit.
  const Step steps[] = {
      {"key ctrl+equal", 1.1},
      {"key ctrl+plus", 1.2},
      {"key ctrl+minus", 1.1},
      {"key ctrl+0", 1.0},
      {"keydown ctrl click 4 keyup ctrl", 1.1},
      {"keydown ctrl click 5 click 5 keyup ctrl", 0.9},
      {"key ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus", 0.5},
      {"key ctrl+0", 1.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    ASSERT_TRUE(xdotool(s.input));
    EXPECT_TRUE(pumpUntil([&] { return std::abs(form->Wb().zoom() - s.zoom) < 1e-6; }, 5s))
        << form->Wb().zoom();
  }
  // From 1.0, 25 steps would reach 3.5; the value stops at the upper limit of 3.0.
  for (int i = 0; i < 25; ++i) form->Wb().zoomBy(1);
  EXPECT_DOUBLE_EQ(form->Wb().zoom(), 3.0);
  // A wheel without Ctrl scrolls and leaves the zoom.
  ASSERT_TRUE(xdotool("click 5"));
  pumpFor(300ms);
  EXPECT_DOUBLE_EQ(form->Wb().zoom(), 3.0);
  form->Wb().resetZoom();
}

TEST_F(PaneInputTest, EscapeStopsNightModeAndReaderViewKeys) {
  // The held answers keep the navigation loading, which gives Escape a load to stop.
  sites.setHold("/sites/", true);
  form->PicBook().setVisible(true);
  form->Wb().Navigate(first);
  ASSERT_TRUE(pumpUntil([&] { return webkit_web_view_is_loading(form->Wb().Object()); }, 5s));
  pumpFor(300ms);
  ASSERT_TRUE(xdotool("key Escape"));
  EXPECT_TRUE(pumpUntil([&] { return !webkit_web_view_is_loading(form->Wb().Object()); }, 5s));
  EXPECT_TRUE(pumpUntil([&] { return !form->PicBook().isVisible(); }, 5s));
  sites.setHold("/sites/", false);
  ASSERT_TRUE(browsertest::load(form->Wb(), second));

  const std::string background = "getComputedStyle(document.body).backgroundColor";
  ASSERT_TRUE(xdotool("key ctrl+shift+n"));
  EXPECT_TRUE(pumpUntil([] { return browser::nightMode(); }, 5s));
  EXPECT_EQ(evaluate(form->Wb(), background), "rgb(29, 31, 33)");
  ASSERT_TRUE(xdotool("key ctrl+shift+n"));
  EXPECT_TRUE(pumpUntil([] { return !browser::nightMode(); }, 5s));

  std::vector<std::string> results;
  form->Wb().onReaderView = [&](std::string r) { results.push_back(std::move(r)); };
  ASSERT_TRUE(xdotool("key ctrl+alt+r"));
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 1; }, 10s));
  EXPECT_EQ(results[0], "shown");
  EXPECT_EQ(evaluate(form->Wb(), "document.querySelector('.footer') === null"), "true");
  ASSERT_TRUE(xdotool("key ctrl+alt+r"));
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }, 10s));
  EXPECT_EQ(results[1], "restored");
  EXPECT_TRUE(pumpUntil(
      [&] { return evaluate(form->Wb(), "document.querySelector('.footer') !== null") == "true"; },
      5s));
}

TEST_F(PaneInputTest, ContextMenuHasNoDownloadOrNewWindowItems) {
  std::vector<int> actions;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast; it
  // captures nothing, so the vector travels as the user data.
  auto record = +[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                    gpointer data) -> gboolean {
    auto* out = static_cast<std::vector<int>*>(data);
    out->clear();
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
      out->push_back(
          webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(l->data)));
    }
    out->push_back(-1);  // the menu came
    return TRUE;         // and is not shown
  };
  // Connected to run after the handlers connected in the usual way, so the recorder reads the menu
  // as they left it.
  const gulong handler =
      g_signal_connect_after(form->Wb().Object(), "context-menu", G_CALLBACK(record), &actions);
  // The link is brought into view first: the pane may be smaller than the page.
  evaluate(form->Wb(),
           "Array.from(document.links).find(a => a.innerText == '下一章')"
           ".scrollIntoView({block: 'center'}); 0");
  pumpFor(300ms);
  // Gives a point 4 pixels inside the link's left edge and halfway down it, relative to the
  // viewport, hence after the scrolling. With left 10, top 300 and height 20 it is "14 310". A
  // failed script gives "0 0", which the check on y turns into a failure.
  const std::string where = evaluate(form->Wb(),
                                     "(() => { const r = Array.from(document.links).find(a => "
                                     "a.innerText == '下一章').getBoundingClientRect();"
                                     " return Math.round(r.left + 4) + ' ' + Math.round(r.top + "
                                     "r.height / 2); })()")
                                .value_or("0 0");
  int x = 0, y = 0;
  std::sscanf(where.c_str(), "%d %d", &x, &y);
  ASSERT_GT(y, 0);
  struct Case {
    const char* name;
    int x, y;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"on a link",
       x,
       y,
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    pointAt(form->Wb().widget(), c.x, c.y);
    pumpFor(200ms);
    ASSERT_TRUE(xdotool("click 3"));
    // The trailing -1 makes the list non-empty even for a menu without items, so an empty list
    // means that no menu came yet.
    ASSERT_TRUE(pumpUntil([&] { return !actions.empty(); }, 5s));
    for (int kept : c.kept) {
      EXPECT_NE(std::find(actions.begin(), actions.end(), kept), actions.end()) << kept;
    }
    for (int gone : {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                     WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                     WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                     WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW}) {
      EXPECT_EQ(std::find(actions.begin(), actions.end(), gone), actions.end()) << gone;
    }
  }
  // The recorder writes to a local vector, so it is taken off the view before later menus could
  // reach it.
  g_signal_handler_disconnect(form->Wb().Object(), handler);
}

}  // namespace

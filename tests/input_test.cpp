// SPDX-License-Identifier: GPL-3.0-or-later

// Real mouse and keyboard input from outside the process, through the X server, so the
// toolkit's own event handling is part of what is tested. Each test runs on a screen of its
// own with a window manager (tests/support/own-screen), sized by the test's name.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/settings_window.h"
#include "app/splash.h"
#include "browser_support.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

using testsupport::xdotool;

std::pair<int, int> onScreen(Gtk::Widget& widget, tk::Window& window, double x, double y) {
  return testsupport::screenPoint(widget, window, x, y);
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    setEndpoints(sites.endpoints());
  }
  void TearDown() override { setEndpoints(defaultEndpoints()); }

  void click(Gtk::Widget& widget, tk::Window& window, double x, double y, int times = 1) {
    auto [sx, sy] = onScreen(widget, window, x, y);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy) +
                        " click --repeat " + std::to_string(times) + " --delay 60 1"));
  }

  sample::SampleSites sites{0};
  testsupport::MessageRecorder recorder;
};

TEST_F(InputTest, MouseDrivesTheMainWindow) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().setCaption(u"输入测试");
  form->window().setClientSize(16000, 11000);
  form->window().show();
  pumpFor(400ms);
  ASSERT_GT(form->LV().count(), 1);

  // A click on a hot title fills the search box.
  click(form->LV().widget(), form->window(), 20, 12);
  ASSERT_TRUE(pumpUntil([&] { return !form->Text1().text().empty(); }, 5s));
  EXPECT_EQ(form->Text1().text(), form->LV().item(0));

  // The search button runs the search.
  click(form->Command1().widget(), form->window(), 10, 10);
  ASSERT_TRUE(pumpUntil([&] { return form->List1().count() > 0; }, 5s));

  // A double-click on the first title lists its sites; a single click does not.
  click(form->List1().widget(), form->window(), 30, 10);
  pumpFor(400ms);
  EXPECT_EQ(form->List2().count(), 0) << "a single click only selects";
  click(form->List1().widget(), form->window(), 30, 10, 2);
  EXPECT_TRUE(pumpUntil([&] { return form->List2().count() > 0; }, 5s));
  EXPECT_EQ(form->List1().selectedIndex(), 0);
}

// Ctrl+, opens the settings wherever the focus is, and so does a click on the line that
// stands in an empty hot list's place; there is only ever one settings window.
TEST_F(InputTest, CtrlCommaAndTheHotListLineOpenTheSettings) {
  Endpoints e = sites.endpoints();
  e.HotListBase = std::u16string(testsupport::kNothingListens);
  setEndpoints(e);
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().setCaption(u"设置测试");
  form->window().setClientSize(16000, 11000);
  form->window().show();
  pumpFor(400ms);
  ASSERT_NE(form->hotListProblem(), u"");
  ASSERT_EQ(SettingsWindow::current(), nullptr);

  click(form->Text1().widget(), form->window(), 10, 10);
  ASSERT_TRUE(xdotool("key ctrl+comma"));
  ASSERT_TRUE(pumpUntil([] { return SettingsWindow::current() != nullptr; }, 5s));
  SettingsWindow* first = SettingsWindow::current();
  first->Cancel();
  ASSERT_TRUE(pumpUntil([] { return SettingsWindow::current() == nullptr; }, 5s));

  ASSERT_TRUE(xdotool("search --name 设置测试 windowactivate --sync"));
  click(form->LV().widget(), form->window(), 40, 10);
  ASSERT_TRUE(pumpUntil([] { return SettingsWindow::current() != nullptr; }, 5s))
      << "a click on the empty hot list's line";
  ASSERT_TRUE(xdotool("search --name 设置测试 windowactivate --sync key ctrl+comma"));
  pumpFor(300ms);
  int settingsWindows = 0;
  for (tk::Window* w : tk::Window::all()) settingsWindows += w->caption() == u"网站设置";
  EXPECT_EQ(settingsWindows, 1);
  // The settings go with the main window.
  form->window().destroy();
  EXPECT_EQ(SettingsWindow::current(), nullptr);
}

// Escape in the settings window is 取消: the window goes and what was typed is not applied,
// also when the key is pressed in a box that was being edited.
TEST_F(InputTest, EscapeLeavesTheSettingsWithoutSaving) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().setCaption(u"设置退出测试");
  form->window().setClientSize(16000, 11000);
  form->window().show();
  pumpFor(400ms);
  const std::u16string before = endpoints().SoShuBase;

  ASSERT_TRUE(xdotool("search --name 设置退出测试 windowactivate --sync key ctrl+comma"));
  ASSERT_TRUE(pumpUntil([] { return SettingsWindow::current() != nullptr; }, 5s));
  SettingsWindow& w = *SettingsWindow::current();
  tk::TextBox* box = w.textOf("Endpoints", "SoShuBase");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(xdotool("search --name 网站设置 windowactivate --sync"));
  box->gtk().grab_focus();
  box->setText(u"http://elsewhere.example/");
  pumpFor(200ms);
  Gtk::Widget* focus = w.window().gtk().get_focus();
  ASSERT_TRUE(focus != nullptr && (focus == &box->gtk() || focus->is_ancestor(box->gtk())));

  ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
  EXPECT_TRUE(pumpUntil([] { return SettingsWindow::current() == nullptr; }, 5s))
      << "Escape left the settings window open";
  EXPECT_EQ(endpoints().SoShuBase, before);
  form->window().destroy();
}

// Enter in one of the settings window's boxes saves, as its 保存 button does.
TEST_F(InputTest, EnterInASettingsBoxSaves) {
  char dir[] = "/tmp/talvenor-enter-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/talvenor.conf";
  {
    SettingsWindow w(file);
    w.window().show();
    ASSERT_TRUE(pumpUntil([&w] { return w.window().gtk().get_mapped(); }, 5s));
    ASSERT_TRUE(xdotool("search --name 网站设置 windowactivate --sync"));
    tk::TextBox* box = w.textOf("Network", "UserAgent");
    ASSERT_NE(box, nullptr);
    box->gtk().grab_focus();
    box->setText(u"Reader/7");
    pumpFor(200ms);
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    EXPECT_TRUE(pumpUntil([&w] { return w.window().isDestroyed(); }, 5s))
        << "Enter left the settings window open";
  }
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("UserAgent=Reader/7"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
  ModPub::settings::load({});
  ModMain::ApplySettings();
}

TEST_F(InputTest, KeyAndMouseOnTheSplash) {
  const std::string dir = [] {
    char pattern[] = "/tmp/talvenor-input-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  ModMain::Started started = ModMain::Start(dir + "/talvenor.lock");
  ASSERT_TRUE(started.splash);
  frmSplash& splash = *started.splash;
  splash.window().setCaption(u"启动画面测试");  // only to find it on the screen
  pumpFor(400ms);

  // A press on the help text does nothing.
  click(splash.Label3().widget(), splash.window(), 20, 8);
  pumpFor(300ms);
  EXPECT_FALSE(splash.isDismissed());

  // Any key that gives a character does, whichever control has the focus.
  splash.Command1().gtk().grab_focus();
  ASSERT_TRUE(xdotool("key --clearmodifiers a"));
  EXPECT_TRUE(pumpUntil([&] { return splash.isDismissed(); }, 5s));
  EXPECT_TRUE(started.main->window().isVisible());
  started = ModMain::Started();
  std::remove((dir + "/talvenor.lock").c_str());
  rmdir(dir.c_str());
}

// The web view hands a Tab its page had no further link for back to the window, after it has
// given the focus up and the window has moved it on; the key it hands back carries the
// press's own time. That one press has moved the focus already and must not move it again.
TEST_F(InputTest, TabHandedBackByThePaneMovesTheFocusOnce) {
  Gtk::Window window;
  window.set_title("焦点测试");
  Gtk::Box box(Gtk::Orientation::VERTICAL);
  Gtk::Button pane("pane"), first("first"), second("second"), third("third");
  for (Gtk::Button* b : {&pane, &first, &second, &third}) box.append(*b);
  window.set_child(box);
  tk::FocusCycle cycle(window);
  cycle.addPassThrough(pane, [] { return true; });
  cycle.addStop(first);
  cycle.addStop(second);
  cycle.addStop(third);
  // A stand-in for the web view: the focus goes to the next widget, the window's handlers
  // run, and then the very key event comes back to the window.
  int handedBack = 0;
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [&](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Tab) return false;
        first.grab_focus();
        tk::pumpPendingEvents();
        ++handedBack;
        keys->forward(window);
        return true;
      },
      false);
  pane.add_controller(keys);
  window.present();
  ASSERT_TRUE(pumpUntil([&] { return window.is_active(); }, 5s));
  pane.grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return pane.has_focus(); }, 3s));

  ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
  ASSERT_TRUE(pumpUntil([&] { return handedBack == 1; }, 5s)) << "the pane had the Tab";
  tk::pumpPendingEvents();
  EXPECT_TRUE(first.has_focus()) << "one press, one stop on";
  EXPECT_FALSE(second.has_focus()) << "the handed-back key moved the focus a second time";

  // The next press is a press of its own and moves on as usual.
  ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
  EXPECT_TRUE(pumpUntil([&] { return second.has_focus(); }, 3s));
}

// ---- The main window on a person's screen --------------------------------------------

struct Screen {
  int width, height;
};

std::string screenName(const ::testing::TestParamInfo<Screen>& info) {
  return "S" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class ScreenTest : public InputTest, public ::testing::WithParamInterface<Screen> {
 protected:
  // Two pages of big links, so a click and the page's own Tab stops have somewhere to go.
  void SetUp() override {
    InputTest::SetUp();
    const std::string links =
        "<a href='/b' style='display:block;margin:20px;font-size:30px'>第一章</a>"
        "<a href='/a' style='display:block;margin:20px;font-size:30px'>第二章</a>";
    pages.page("/a", "<html><body>" + links + "</body></html>");
    pages.page("/b", "<html><body>" + links + "</body></html>");
  }

  std::unique_ptr<Form1> shownMainWindow() {
    auto form = std::make_unique<Form1>();
    form->Form_Load();  // asks for the window to be maximized
    form->window().setCaption(u"输入测试");
    form->window().show();
    EXPECT_TRUE(pumpUntil([&] { return form->window().isMaximized(); }, 5s));
    pumpFor(500ms);
    return form;
  }

  bool loadPane(Form1& form, const std::string& path) {
    form.Wb().Navigate(ModPub::FromUtf8(pages.base() + path));
    WebKitWebView* view = form.Wb().Object();
    return pumpUntil(
        [&] {
          return !webkit_web_view_is_loading(view) &&
                 form.Wb().currentAddress() == ModPub::FromUtf8(pages.base() + path);
        },
        10s);
  }

  // The stop of the focus order that holds the focus.
  static std::string focusedStop(Form1& f) {
    const Gtk::Widget* focus = f.window().gtk().get_focus();
    const std::pair<const char*, Gtk::Widget*> stops[] = {{"Wb", &f.Wb().widget()},
                                                          {"Command1", &f.Command1().widget()},
                                                          {"Text1", &f.Text1().widget()},
                                                          {"List1", &f.List1().widget()},
                                                          {"List2", &f.List2().widget()},
                                                          {"PicSo", &f.PicSo().widget()},
                                                          {"PicBook", &f.PicBook().widget()},
                                                          {"Options", &f.OpSD().widget()},
                                                          {"Options", &f.OpSH().widget()},
                                                          {"Picture1", &f.Picture1().widget()},
                                                          {"LV", &f.LV().widget()}};
    for (const auto& [name, w] : stops) {
      if (focus != nullptr && (focus == w || focus->is_ancestor(*w))) return name;
    }
    return focus == nullptr ? "none" : "elsewhere";
  }

  // The text of the page's link that holds the page's focus, or "" when none does.
  static std::string focusedLink(Form1& f) {
    return browsertest::evaluate(f.Wb(),
                                 "(() => { const e = document.activeElement;"
                                 "  return e && e.tagName === 'A' ? e.textContent : ''; })()")
        .value_or("");
  }

  // Presses a key up to limit times, noting each new stop, until the focus is back at the
  // stop it started from.
  std::vector<std::string> cycle(Form1& f, const std::string& key, int limit) {
    const std::string start = focusedStop(f);
    std::vector<std::string> visited{start};
    pressesToLeave = 0;
    for (int i = 0; i < limit; ++i) {
      const std::string before = focusedStop(f);
      const std::string linkBefore = before == "Wb" ? focusedLink(f) : "";
      EXPECT_TRUE(xdotool("key --clearmodifiers " + key));
      // The page answers a key from its own process, some moments later: inside the pane a
      // press either moves to another of its links or hands the focus on to the window.
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (focusedStop(f) != before) break;
        if (before == "Wb") {
          const std::string link = focusedLink(f);
          if (!link.empty() && link != linkBefore) break;
        }
        pumpFor(50ms);
      }
      pumpFor(100ms);
      const std::string now = focusedStop(f);
      if (visited.size() == 1 && now == start) ++pressesToLeave;
      if (now != visited.back()) visited.push_back(now);
      if (visited.size() > 1 && now == start) break;
    }
    return visited;
  }

  // Where each control stands on the screen.
  std::vector<std::pair<int, int>> screenPlaces(Form1& f) {
    std::vector<std::pair<int, int>> places;
    for (Gtk::Widget* w :
         {&f.Picture1().widget(), &f.LV().widget(), &f.Text1().widget(), &f.Command1().widget(),
          &f.OpSH().widget(), &f.OpSD().widget(), &f.ImgSo().widget(), &f.List1().widget(),
          &f.List2().widget(), &f.Wb().widget()}) {
      places.push_back(onScreen(*w, f.window(), 0, 0));
    }
    return places;
  }

  testsupport::PageServer pages;
  int pressesToLeave = 0;  // of the last cycle: presses that kept the focus at its start
};

// The maximized window gives the pane the rest of the screen, and the first focus is there.
TEST_P(ScreenTest, PaneTakesTheRestOfTheScreen) {
  auto form = shownMainWindow();
  Form1& f = *form;
  ASSERT_GT(f.LV().count(), 0);
  EXPECT_EQ(focusedStop(f), "Wb") << "the first focus is in the pane";
  // On a small screen too: its bottom edge and scroll bars are inside the window, and so is
  // the site list.
  Gtk::Widget& area = f.window().area();
  graphene_rect_t wb, list2;
  ASSERT_TRUE(gtk_widget_compute_bounds(f.Wb().widget().gobj(), area.gobj(), &wb));
  ASSERT_TRUE(gtk_widget_compute_bounds(f.List2().widget().gobj(), area.gobj(), &list2));
  EXPECT_EQ(wb.origin.x + wb.size.width, area.get_width());
  EXPECT_EQ(wb.origin.y + wb.size.height, area.get_height());
  EXPECT_LE(list2.origin.y + list2.size.height, area.get_height());
}

// Focus each control by mouse, then follow a link in the pane: nothing moves.
TEST_P(ScreenTest, ClicksLeaveEveryControlInPlace) {
  auto form = shownMainWindow();
  Form1& f = *form;
  ASSERT_GT(f.LV().count(), 0);
  const auto places = screenPlaces(f);
  ASSERT_TRUE(loadPane(f, "/a"));
  click(f.Text1().widget(), f.window(), 10, 10);
  EXPECT_TRUE(pumpUntil([&] { return focusedStop(f) == "Text1"; }, 3s));
  click(f.List1().widget(), f.window(), 20, 10);
  EXPECT_TRUE(pumpUntil([&] { return focusedStop(f) == "List1"; }, 3s));
  click(f.OpSD().widget(), f.window(), 8, 12);
  EXPECT_TRUE(pumpUntil([&] { return f.OpSD().value(); }, 3s));
  click(f.OpSH().widget(), f.window(), 8, 12);
  EXPECT_TRUE(pumpUntil([&] { return f.OpSH().value(); }, 3s));
  click(f.LV().widget(), f.window(), 20, 8);
  EXPECT_TRUE(pumpUntil([&] { return f.Text1().text() == ModPub::Trim(f.LV().item(0)); }, 3s));
  pumpFor(300ms);  // a move would come with the next layout
  EXPECT_EQ(places, screenPlaces(f)) << "a click moved the controls";
  click(f.Wb().widget(), f.window(), 40, 35);
  ASSERT_TRUE(pumpUntil(
      [&] { return f.Wb().currentAddress() == ModPub::FromUtf8(pages.base() + "/b"); }, 10s))
      << "the link click did not navigate";
  EXPECT_TRUE(pumpUntil([&] { return focusedStop(f) == "Wb"; }, 3s));
  pumpFor(300ms);  // a move would come with the next layout
  EXPECT_EQ(places, screenPlaces(f)) << "following a link moved the controls";
}

// Tab goes round the whole order and back into the pane, through the page's links; Shift+Tab
// the other way; neither moves a control.
TEST_P(ScreenTest, TabGoesRoundTheOrderBothWaysThroughThePage) {
  auto form = shownMainWindow();
  Form1& f = *form;
  const auto places = screenPlaces(f);
  ASSERT_TRUE(loadPane(f, "/a"));
  f.Wb().widget().grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return focusedStop(f) == "Wb"; }, 3s));
  const std::vector<std::string> forward{"Wb",      "Command1", "Text1", "List1", "List2",
                                         "Options", "Picture1", "LV",    "Wb"};
  EXPECT_EQ(cycle(f, "Tab", 30), forward);
  // One press for each of the page's two links; the next leaves the pane at once.
  EXPECT_EQ(pressesToLeave, 2);
  EXPECT_EQ(places, screenPlaces(f)) << "Tab moved the controls";
  std::vector<std::string> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(cycle(f, "shift+Tab", 30), backward);
  EXPECT_EQ(places, screenPlaces(f)) << "Shift+Tab moved the controls";
}

// Whether the widget draws itself as holding the focus the keyboard put there.
bool showsFocus(Gtk::Widget& w) {
  return (w.get_state_flags() & Gtk::StateFlags::FOCUS_VISIBLE) == Gtk::StateFlags::FOCUS_VISIBLE;
}

// Whether the widget, drawn as it is now, has pixels of the focus ring's blue.
bool drawsFocusRing(Gtk::Widget& w) {
  const int width = w.get_width();
  const int height = w.get_height();
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GdkPaintable* paintable = gtk_widget_paintable_new(w.gobj());
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  g_object_unref(paintable);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node == nullptr) return false;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture =
      gsk_renderer_render_texture(gtk_native_get_renderer(w.get_native()->gobj()), node, &bounds);
  gsk_render_node_unref(node);
  const gsize stride = static_cast<gsize>(gdk_texture_get_width(texture)) * 4;
  std::vector<guchar> pixels(stride * static_cast<gsize>(gdk_texture_get_height(texture)));
  gdk_texture_download(texture, pixels.data(), stride);
  g_object_unref(texture);
  auto near = [](int a, int b) { return std::abs(a - b) < 10; };
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {  // B, G, R, A
    if (near(pixels[i], 0xe4) && near(pixels[i + 1], 0x84) && near(pixels[i + 2], 0x35)) {
      return true;
    }
  }
  return false;
}

// An empty list reached by the keyboard has no row to take the focus: the list shows it.
TEST_P(ScreenTest, EmptyListsShowTheFocusThemselves) {
  auto form = shownMainWindow();
  Form1& f = *form;
  pumpFor(200ms);
  for (const auto& [name, list] :
       {std::pair{"List1", &f.List1()}, std::pair{"List2", &f.List2()}}) {
    for (int i = 0; i < 12 && focusedStop(f) != name; ++i) {
      ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
      pumpFor(100ms);
    }
    ASSERT_EQ(focusedStop(f), name);
    EXPECT_TRUE(pumpUntil([&, l = list] { return drawsFocusRing(l->gtk()); }, 3s)) << name;
  }
  // A click hides it again.
  click(f.List2().widget(), f.window(), 20, 10);
  EXPECT_TRUE(pumpUntil([&] { return !drawsFocusRing(f.List2().gtk()); }, 3s));
}

TEST_P(ScreenTest, KeyboardFocusIsSeenAndTypingFindsTheSearchBox) {
  auto form = shownMainWindow();
  Form1& f = *form;
  for (const char16_t* entry : {u"甲书\t1", u"乙书\t2", u"丙书\t3", u"丁书\t4"}) {
    f.List1().addItem(entry);
    f.List2().addItem(entry);
  }
  f.List2().select(1);
  pumpFor(200ms);
  ASSERT_EQ(focusedStop(f), "Wb");

  // Each stop the keyboard reaches shows the focus; the picture box draws its ring too.
  const std::pair<const char*, Gtk::Widget*> stops[] = {{"Command1", &f.Command1().gtk()},
                                                        {"Text1", &f.Text1().gtk()},
                                                        {"List1", &f.List1().gtk()},
                                                        {"List2", &f.List2().gtk()},
                                                        {"Options", &f.OpSH().gtk()},
                                                        {"Picture1", &f.Picture1().widget()},
                                                        {"LV", &f.LV().gtk()},
                                                        {"Wb", &f.Wb().widget()}};
  for (const auto& [name, widget] : stops) {
    ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
    ASSERT_TRUE(pumpUntil([&, n = name] { return focusedStop(f) == n; }, 3s)) << name;
    pumpFor(100ms);
    EXPECT_TRUE(f.window().gtk().get_focus_visible()) << name;
    Gtk::Widget* focus = f.window().gtk().get_focus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(showsFocus(*focus)) << name << ": " << G_OBJECT_TYPE_NAME(focus->gobj());
    if (std::string(name) == "List1") {
      // No row was selected: the first row is the current one.
      EXPECT_NE(focus, &f.List1().gtk()) << "the focus is on a row, not the bare list";
      ASSERT_TRUE(xdotool("key --clearmodifiers Down"));
      EXPECT_TRUE(pumpUntil([&] { return f.List1().selectedIndex() == 1; }, 3s))
          << "Down went to row " << f.List1().selectedIndex();
    }
    if (std::string(name) == "List2") {
      // The selected row is the current one.
      ASSERT_TRUE(xdotool("key --clearmodifiers Down"));
      EXPECT_TRUE(pumpUntil([&] { return f.List2().selectedIndex() == 2; }, 3s))
          << "Down went to row " << f.List2().selectedIndex();
    }
    if (std::string(name) == "Picture1" || std::string(name) == "Wb") {
      // Boxes that draw no focus of their own get the ring from the window's styles.
      EXPECT_TRUE(widget->has_css_class("tk-focusable")) << name;
    }
  }

  // A click hides the ring again, as everywhere in GTK.
  click(f.List1().widget(), f.window(), 20, 10);
  EXPECT_TRUE(pumpUntil([&] { return !f.window().gtk().get_focus_visible(); }, 3s));

  // A character typed where no text goes lands in the search box, and typing goes on there;
  // the space bar keeps its use on a list row.
  f.Text1().setText(u"剑");
  ASSERT_TRUE(xdotool("type --delay 40 ab"));
  EXPECT_TRUE(pumpUntil([&] { return f.Text1().text() == u"剑ab"; }, 3s))
      << ModPub::ToUtf8(f.Text1().text());
  EXPECT_EQ(focusedStop(f), "Text1");
  f.Wb().widget().grab_focus();
  pumpFor(100ms);
  ASSERT_TRUE(xdotool("type --delay 40 c"));
  EXPECT_TRUE(pumpUntil([&] { return f.Text1().text() == u"剑abc"; }, 3s))
      << "typed in the empty pane: " << ModPub::ToUtf8(f.Text1().text());
  f.LV().gtk().grab_focus();
  pumpFor(100ms);
  ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));  // off the hot list, to the pane
  pumpFor(200ms);
  f.List2().gtk().grab_focus();
  pumpFor(100ms);
  ASSERT_TRUE(xdotool("key --clearmodifiers space"));
  pumpFor(300ms);
  EXPECT_EQ(f.Text1().text(), u"剑abc") << "the space bar went to the search box";

  // With a page in the pane, the keys are the page's.
  ASSERT_TRUE(loadPane(f, "/a"));
  f.Wb().widget().grab_focus();
  pumpFor(200ms);
  ASSERT_TRUE(xdotool("type --delay 40 d"));
  pumpFor(400ms);
  EXPECT_EQ(f.Text1().text(), u"剑abc");
  EXPECT_EQ(focusedStop(f), "Wb");
  EXPECT_TRUE(recorder.messages.empty());
}

// Escape ends a search that waits for a site which never answers, wherever the focus is.
TEST_P(ScreenTest, EscapeEndsAWaitingSearch) {
  auto form = shownMainWindow();
  Form1& f = *form;
  sites.setHold("/soshu/Search.aspx", true);
  f.Text1().setText(u"剑客");
  f.Text1().gtk().grab_focus();
  pumpFor(100ms);
  // The search waits inside the main loop: what happens meanwhile runs from a timer there.
  bool waited = false, panelUp = false, pressed = false;
  using Step = std::function<bool()>;
  guint watch = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        return (*static_cast<Step*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new Step([&] {
        if (sites.requestCount("/soshu/Search.aspx") == 0) return true;
        waited = f.isBusy();
        panelUp = f.PicSo().isVisible();
        f.List2().gtk().grab_focus();  // the focus anywhere but the search box
        testsupport::pumpFor(100ms);
        pressed = xdotool("key --clearmodifiers Escape");
        return false;
      }),
      [](gpointer data) { delete static_cast<Step*>(data); });
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  EXPECT_TRUE(pumpUntil([&] { return pressed && !f.isBusy(); }, 10s)) << "the search still waits";
  if (!pressed) g_source_remove(watch);
  EXPECT_TRUE(waited);
  EXPECT_TRUE(panelUp);
  EXPECT_FALSE(f.PicSo().isVisible());
  EXPECT_FALSE(f.Timer2().isEnabled());
  EXPECT_TRUE(recorder.messages.empty());
  sites.setHold("/soshu/Search.aspx", false);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTest,
                         ::testing::Values(Screen{1024, 600}, Screen{1366, 768},
                                           Screen{1920, 1080}),
                         screenName);

// The keys of the main window that do not depend on the screen's size, on the usual screen.
class WindowKeysTest : public ScreenTest {};

// The arrows move between the two options and select them.
TEST_F(WindowKeysTest, ArrowsMoveBetweenTheOptions) {
  auto form = shownMainWindow();
  Form1& f = *form;
  f.OpSH().gtk().grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return f.OpSH().gtk().has_focus(); }, 3s));
  ASSERT_TRUE(xdotool("key --clearmodifiers Right"));
  EXPECT_TRUE(pumpUntil([&] { return f.OpSD().value() && f.OpSD().gtk().has_focus(); }, 3s));
  ASSERT_TRUE(xdotool("key --clearmodifiers Left"));
  EXPECT_TRUE(pumpUntil([&] { return f.OpSH().value() && f.OpSH().gtk().has_focus(); }, 3s));
}

// F6 goes to the search box and back; typing after Tab from the button reaches the box too.
TEST_F(WindowKeysTest, F6AndTabReachTheSearchBox) {
  auto form = shownMainWindow();
  Form1& f = *form;
  f.Wb().widget().grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return focusedStop(f) == "Wb"; }, 3s));
  ASSERT_TRUE(xdotool("key --clearmodifiers F6"));
  EXPECT_TRUE(pumpUntil([&] { return focusedStop(f) == "Text1"; }, 3s)) << focusedStop(f);
  ASSERT_TRUE(xdotool("key --clearmodifiers F6"));
  EXPECT_TRUE(pumpUntil([&] { return focusedStop(f) == "Wb"; }, 3s)) << focusedStop(f);
  f.Command1().gtk().grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return focusedStop(f) == "Command1"; }, 3s));
  ASSERT_TRUE(xdotool("key --clearmodifiers Tab"));
  ASSERT_TRUE(pumpUntil([&] { return focusedStop(f) == "Text1"; }, 3s)) << focusedStop(f);
  f.Text1().setText(u"");
  ASSERT_TRUE(xdotool("type --delay 40 ab"));
  EXPECT_TRUE(pumpUntil([&] { return f.Text1().text() == u"ab"; }, 3s))
      << ModPub::ToUtf8(f.Text1().text());
}

// Enter in the search box runs one search; Enter on a title row does what a double-click does.
TEST_F(WindowKeysTest, EnterSearchesAndOpensTheTitle) {
  auto form = shownMainWindow();
  Form1& f = *form;
  ASSERT_GT(f.LV().count(), 0);
  f.Text1().setText(ModPub::Trim(f.LV().item(0)));
  f.Text1().gtk().grab_focus();
  ASSERT_TRUE(pumpUntil([&] { return focusedStop(f) == "Text1"; }, 3s));
  sites.clearRequests();
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  EXPECT_TRUE(pumpUntil([&] { return f.List1().count() > 0; }, 5s));
  pumpFor(300ms);  // a second search would have started by now
  EXPECT_EQ(sites.requestCount("/soshu/Search.aspx"), 1);

  click(f.List1().widget(), f.window(), 30, 10);
  ASSERT_TRUE(pumpUntil([&] { return f.List1().selectedIndex() == 0; }, 3s));
  ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
  EXPECT_TRUE(pumpUntil([&] { return f.List2().count() > 0; }, 5s));
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The windowing layer: twips placement, the real message box, timers and their wake gate.

#include <gtest/gtest.h>

#include "app/toolkit.h"
#include "support/gui.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tk::initToolkit()) << "these tests need a display"; }
};

TEST_F(ToolkitTest, ControlsArePlacedInTwips) {
  struct Case {
    tk::Rect twips;
    int x, y, w, h;  // pixels
  };
  const Case cases[] = {{{120, 1320, 2415, 3660}, 8, 88, 161, 244},
                        {{14400, 600, 480, 480}, 960, 40, 32, 32},
                        {{7, 8, 22, 23}, 0, 1, 1, 2}};
  tk::Window window;
  window.setClientSize(16000, 6000);
  std::vector<std::unique_ptr<tk::PictureBox>> boxes;
  for (const Case& c : cases) boxes.push_back(std::make_unique<tk::PictureBox>(window, c.twips));
  window.show();
  ASSERT_TRUE(pumpUntil([&] { return boxes.back()->widget().get_width() > 0; }, 5s));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Case& c = cases[i];
    Gtk::Widget& w = boxes[i]->widget();
    double x = -1, y = -1;
    ASSERT_TRUE(w.translate_coordinates(window.area(), 0, 0, x, y));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w.get_width(), c.w);
    EXPECT_EQ(w.get_height(), c.h);
  }
}

TEST_F(ToolkitTest, WindowIconTravelsWithTheProgram) {
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  EXPECT_TRUE(theme->has_icon("talvenor"));
  EXPECT_EQ(Gtk::Window::get_default_icon_name(), "talvenor");
  auto icon = theme->lookup_icon("talvenor", 48);
  ASSERT_TRUE(icon);
  EXPECT_NE(icon->get_icon_name(), "image-missing");
}

TEST_F(ToolkitTest, PicturesComeFromTheResourcesAtTheirSizes) {
  struct Case {
    Glib::RefPtr<Gdk::Texture> (*picture)();
    int width, height;
  };
  const Case cases[] = {{tk::bannerPicture, 159, 53},
                        {tk::backgroundPicture, 16, 16},
                        {tk::searchIconPicture, 32, 32},
                        {tk::splashPicture, 126, 227}};
  for (const Case& c : cases) {
    auto texture = c.picture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), c.width);
    EXPECT_EQ(texture->get_height(), c.height);
  }
}

// What a real message box holds: its images (by icon name) and its buttons' labels.
void collectParts(Gtk::Widget& w, std::vector<std::string>& icons,
                  std::vector<std::string>& buttons) {
  if (auto* image = dynamic_cast<Gtk::Image*>(&w); image && image->get_visible()) {
    icons.push_back(image->get_icon_name());
  }
  if (auto* button = dynamic_cast<Gtk::Button*>(&w); button && button->get_visible()) {
    buttons.push_back(button->get_label());
  }
  for (Gtk::Widget* c = w.get_first_child(); c != nullptr; c = c->get_next_sibling()) {
    collectParts(*c, icons, buttons);
  }
}

TEST_F(ToolkitTest, RealMessageBoxIsModalAndReturnsWhenClosed) {
  setMessageBoxPresenter({});
  struct Case {
    MsgIcon icon;
    std::vector<std::string> icons;
  };
  for (const Case& c :
       {Case{MsgIcon::Information, {"dialog-information"}}, Case{MsgIcon::None, {}}}) {
    tk::Window owner;
    owner.show();
    std::string shownTitle, shownText;
    std::vector<std::string> icons, buttons;
    bool answered = false;
    auto answer = Glib::signal_timeout().connect(
        [&] {
          for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
            if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(w);
                dialog && dialog->get_visible()) {
              shownTitle = dialog->get_title();
              shownText = dialog->property_text().get_value();
              EXPECT_TRUE(dialog->get_modal());
              EXPECT_EQ(dialog->get_transient_for(), &owner.gtk()) << "centred over the window";
              collectParts(*dialog, icons, buttons);
              dialog->response(Gtk::ResponseType::OK);
              answered = true;
              return false;
            }
          }
          return true;
        },
        50);
    tk::showMessage(u"没有找到类似的书！", c.icon, u"Talvenor");
    EXPECT_TRUE(answered) << "showMessage returned before the box was answered";
    EXPECT_EQ(shownTitle, "Talvenor");
    EXPECT_EQ(shownText, "没有找到类似的书！");
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ(buttons, std::vector<std::string>{"确定"}) << "one button, in the window's language";
  }
  // The sign comes from the icon theme, not a missing-image placeholder.
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  EXPECT_TRUE(theme->has_icon("dialog-information"));
}

TEST_F(ToolkitTest, PresenterRecordsInsteadOfShowing) {
  testsupport::MessageRecorder recorder;
  tk::showMessage(u"已经有一个工具在运行了！", MsgIcon::None, u"Talvenor");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::None);
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    EXPECT_EQ(dynamic_cast<Gtk::MessageDialog*>(w), nullptr) << "no real dialog was made";
  }
}

TEST_F(ToolkitTest, TimerTicksOnlyWhileEnabledAndAwakeOnlyWithWork) {
  tk::Timer timer(10);
  int ticks = 0;
  int work = 0;
  timer.setOnTick([&] {
    ++ticks;
    if (work > 0) --work;
  });
  timer.setWakeGate([&] { return work > 0; });

  timer.setEnabled(true);
  EXPECT_TRUE(timer.isEnabled());
  EXPECT_FALSE(timer.isArmed()) << "nothing to do: no wake-ups";
  pumpFor(60ms);
  EXPECT_EQ(ticks, 0);

  work = 3;
  timer.poke();
  EXPECT_TRUE(pumpUntil([&] { return !timer.isArmed(); }, 2s));
  EXPECT_EQ(ticks, 3) << "ticks until the work is done, then sleeps";
  EXPECT_TRUE(timer.isEnabled());

  work = 100;
  timer.poke();
  pumpFor(50ms);
  timer.setEnabled(false);
  const int stopped = ticks;
  pumpFor(60ms);
  EXPECT_EQ(ticks, stopped);
  timer.poke();
  EXPECT_FALSE(timer.isArmed()) << "a disabled timer is not woken";
}

TEST_F(ToolkitTest, ListBoxOfManyEntriesKeepsOrderSelectionAndLabels) {
  tk::Window window;
  window.setClientSize(8715, 6840);
  tk::ListBox list(window, tk::Rect{120, 1320, 2415, 3660});
  list.setTabStops({200, 500});
  int doubleClicks = 0;
  list.setOnDoubleClick([&] { ++doubleClicks; });
  window.show();
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    list.addItem(u"书" + ModPub::FromUtf8(std::to_string(i)) + u"\tpayload-" +
                 ModPub::FromUtf8(std::to_string(i)));
  }
  ASSERT_EQ(list.count(), n);
  pumpFor(200ms);
  EXPECT_EQ(list.selectedIndex(), -1);
  EXPECT_EQ(list.selectedText(), u"");
  // Rows on screen and rows far below it show only their label.
  for (int i : {0, 1, n / 2, n - 1}) {
    const std::u16string label = u"书" + ModPub::FromUtf8(std::to_string(i));
    EXPECT_EQ(list.visibleText(i), label) << i;
    EXPECT_EQ(list.item(i), label + u"\tpayload-" + ModPub::FromUtf8(std::to_string(i)));
  }
  list.select(n - 1);
  EXPECT_EQ(list.selectedIndex(), n - 1);
  EXPECT_EQ(list.selectedText(), list.item(n - 1));
  list.select(-1);
  EXPECT_EQ(list.selectedIndex(), -1);

  // Activating a row (double-click or Enter) selects it, then raises the handler once.
  list.gtk().activate_action("list.activate-item", Glib::Variant<guint>::create(7));
  EXPECT_TRUE(pumpUntil([&] { return doubleClicks == 1; }, 2s));
  EXPECT_EQ(list.selectedIndex(), 7);

  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.selectedIndex(), -1);
  EXPECT_EQ(list.visibleText(0), u"");
  list.addItem(u"甲\t1");
  EXPECT_EQ(list.item(0), u"甲\t1");
  EXPECT_EQ(list.visibleText(0), u"甲");
}

TEST_F(ToolkitTest, PumpPendingEventsHandlesWhatIsPendingAndReturns) {
  int idles = 0;
  for (int i = 0; i < 5; ++i) Glib::signal_idle().connect_once([&] { ++idles; });
  tk::pumpPendingEvents();
  EXPECT_EQ(idles, 5);
  // A timer that is not yet due is not waited for.
  bool fired = false;
  auto later = Glib::signal_timeout().connect(
      [&] {
        fired = true;
        return false;
      },
      200);
  tk::pumpPendingEvents();
  EXPECT_FALSE(fired);
  later.disconnect();
}

}  // namespace

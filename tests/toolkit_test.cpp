// SPDX-License-Identifier: GPL-3.0-or-later

// The windowing layer: twips placement, the real message box, timers and their wake gate,
// fitting texts ahead on a thread.

#include <gtest/gtest.h>

#include "app/toolkit.h"
#include "support/gui.h"
#include "toolkit/test_hooks.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

// What the environment asked for before the toolkit started.
const std::string rendererAsked = [] {
  // g_getenv gives null for an unset variable and std::string must not be built from null, so
  // unset and empty both end up as "". This runs during static initialisation, ahead of the first
  // SetUp, so a change to the variable after that does not show here.
  const char* asked = g_getenv("GSK_RENDERER");
  return std::string(asked != nullptr ? asked : "");
}();

class ToolkitTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest leave out the test body, so without a display no test
  // goes on to build windows. It runs before each test, so initToolkit has to return true on
  // repeated calls too.
  void SetUp() override { ASSERT_TRUE(tk::initToolkit()) << "these tests need a display"; }
};

TEST_F(ToolkitTest, ControlsArePlacedInTwips) {
  struct Case {
    tk::Rect twips;
    int x, y, w, h;  // pixels
  };
  // A pixel is 15 twips: 120/15 = 8 and 2415/15 = 161. The last row pins the rounding: 7/15 = 0.47
  // gives 0 and 8/15 = 0.53 gives 1. It also shows that width is rounded by itself and not taken
  // from rounded edges: 22/15 = 1.47 gives 1, while the right edge 29/15 = 1.93 would round to 2
  // and make the width 2.
  const Case cases[] = {{{120, 1320, 2415, 3660}, 8, 88, 161, 244},
                        {{14400, 600, 480, 480}, 960, 40, 32, 32},
                        {{7, 8, 22, 23}, 0, 1, 1, 2}};
  tk::Window window;
  window.setClientSize(16000, 6000);
  std::vector<std::unique_ptr<tk::PictureBox>> boxes;
  for (const Case& c : cases) boxes.push_back(std::make_unique<tk::PictureBox>(window, c.twips));
  window.show();
  // A widget has no width until the main loop has run a layout pass, so the positions can't be
  // read straight after show. The box made last stands for all of them.
  ASSERT_TRUE(pumpUntil([&] { return boxes.back()->widget().get_width() > 0; }, 5s));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Case& c = cases[i];
    Gtk::Widget& w = boxes[i]->widget();
    double x = -1, y = -1;
    // Positions are taken relative to the window's area and not to the toplevel, so a title bar or
    // border does not shift the expected numbers.
    ASSERT_TRUE(w.translate_coordinates(window.area(), 0, 0, x, y));
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w.get_width(), c.w);
    EXPECT_EQ(w.get_height(), c.h);
  }
}

// Where GL could only be the processor's software rasteriser, windows draw with cairo, which
// redraws only what changed; a renderer named in GSK_RENDERER stands. (Also run with
// GSK_RENDERER=gl.)
TEST_F(ToolkitTest, WindowsDrawWithCairoWhereGlIsOnlySoftware) {
  // The skip needs both conditions. When a renderer was named, the test goes on even with a GPU,
  // because keeping the named one is then what is checked.
  if (rendererAsked.empty() && tk::hasGpuRenderNode()) {
    GTEST_SKIP() << "this machine has a GPU: GTK's own choice stands";
  }
  tk::Window window;
  window.setClientSize(3000, 2000);
  window.show();
  // GTK creates a window's renderer when the window is realised, so asking before it is mapped
  // could yield null.
  ASSERT_TRUE(pumpUntil([&] { return window.gtk().get_mapped(); }, 5s));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gtk().gobj()));
  ASSERT_NE(renderer, nullptr);
  const std::string drawnWith = G_OBJECT_TYPE_NAME(renderer);
  // With nothing asked for, the toolkit's own choice must be cairo. With "gl", it is enough that
  // cairo did not replace it, since the type name of a GL renderer is not pinned here. Other names
  // are skipped and do not count as passed.
  if (rendererAsked.empty()) {
    EXPECT_EQ(drawnWith, "GskCairoRenderer");
  } else if (rendererAsked == "gl") {
    EXPECT_NE(drawnWith, "GskCairoRenderer") << "GSK_RENDERER=gl was not kept";
  } else {
    GTEST_SKIP() << "GSK_RENDERER=" << rendererAsked << " is not one this test knows";
  }
}

TEST_F(ToolkitTest, WindowIconTravelsWithTheProgram) {
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  EXPECT_TRUE(theme->has_icon("talvenor"));
  EXPECT_EQ(Gtk::Window::get_default_icon_name(), "talvenor");
  auto icon = theme->lookup_icon("talvenor", 48);
  ASSERT_TRUE(icon);
  // The icon theme answers an unknown name with its "image-missing" picture and not with null, so
  // the check that icon is set proves nothing alone; the name tells the two apart.
  EXPECT_NE(icon->get_icon_name(), "image-missing");
}

TEST_F(ToolkitTest, PicturesComeFromTheResourcesAtTheirSizes) {
  struct Case {
    // The table keeps function pointers and not textures, so each picture is loaded in the loop,
    // and a picture that fails to load stops the test at its own row.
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
  // The walk is depth first and looks at a widget before its children, so both lists follow the
  // order of the widget tree. Hidden images and buttons are left out, but their children are still
  // visited. Results are appended, so the caller must pass empty vectors to get the parts of one
  // dialog alone.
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
  // An empty presenter leaves nobody to take the message, so showMessage has to put up the real
  // dialog.
  setMessageBoxPresenter({});
  struct Case {
    MsgIcon icon;
    std::vector<std::string> icons;
  };
  // Owner, strings and vectors are made anew for each case. That matters for the second one, which
  // expects no icon at all: leftovers from the first would make it fail.
  for (const Case& c :
       {Case{MsgIcon::Information, {"dialog-information"}}, Case{MsgIcon::None, {}}}) {
    tk::Window owner;
    owner.show();
    std::string shownTitle, shownText;
    std::vector<std::string> icons, buttons;
    bool answered = false;
    // showMessage does not return until the box is answered, so the answer must be arranged before
    // the call. This timer runs inside the dialog's own wait, every 50 ms: it returns true to keep
    // looking while no dialog is visible, and false to remove itself once it has answered.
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
              // The response ends the dialog and lets showMessage return, so title, text, parent
              // and parts are all read before it.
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
  // The recorder has to exist before showMessage is called. A real box would wait for an answer
  // here, and this test sets up no timer to give one.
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
  // Each tick uses up one unit of work, and the guard keeps the count from going below zero. The
  // gate below reads the same counter, so the ticks themselves bring the timer to rest.
  timer.setOnTick([&] {
    ++ticks;
    if (work > 0) --work;
  });
  timer.setWakeGate([&] { return work > 0; });

  // Enabled and armed are separate states: enabled is what the owner asked for, armed means that a
  // tick is scheduled. With work at 0 the gate says no, so the timer is enabled and yet not armed.
  timer.setEnabled(true);
  EXPECT_TRUE(timer.isEnabled());
  EXPECT_FALSE(timer.isArmed()) << "nothing to do: no wake-ups";
  pumpFor(60ms);
  EXPECT_EQ(ticks, 0);

  // Raising the counter does not reach the timer by itself; poke tells it to look again. Work then
  // goes 3, 2, 1, 0 over three ticks, the gate turns false and the timer disarms, which is why
  // exactly 3 ticks are expected.
  work = 3;
  timer.poke();
  EXPECT_TRUE(pumpUntil([&] { return !timer.isArmed(); }, 2s));
  EXPECT_EQ(ticks, 3) << "ticks until the work is done, then sleeps";
  EXPECT_TRUE(timer.isEnabled());

  // A hundred units at 10 ms each last about a second, so work is still left when the timer is
  // disabled after 50 ms. The gate would still say yes, so it is the disabling alone that stops
  // the ticks and makes the later poke do nothing.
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
  // Each entry is a label, a tab and a payload. The payload is data for the program: item and
  // selectedText return the whole entry, while visibleText ends at the tab.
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
  // The list is empty here, so row 0 is out of range and must give an empty text. The entry added
  // afterwards gets index 0 again.
  EXPECT_EQ(list.visibleText(0), u"");
  list.addItem(u"甲\t1");
  EXPECT_EQ(list.item(0), u"甲\t1");
  EXPECT_EQ(list.visibleText(0), u"甲");
}

TEST_F(ToolkitTest, PumpPendingEventsHandlesWhatIsPendingAndReturns) {
  int idles = 0;
  // Idle sources are ready at once, so all five count as pending, and one call must run them all
  // and not just the first.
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
  // The callback writes to a local variable. Left connected, it would fire in the main loop of a
  // later test, after that variable is gone.
  later.disconnect();
}

// Fits worked out ahead on a thread come out as the window's own: for every label of a table,
// through settings that change the resolution and the font options, a window fitted ahead and
// one fitted when mapped end with the same attributes; a caption changed after the request is
// fitted as it is shown, not as it was asked for.
TEST_F(ToolkitTest, FitsWorkedOutAheadAreTheFitsMadeOnScreen) {
  struct Text {
    const char* name;
    tk::Rect box;
    std::u16string caption;
    std::string css;
    double lineHeightTwips;  // 0: the face's own spacing
  };
  // The order of the rows matters: row 0 must fit unchanged, row 1 must need shrinking, and rows 0
  // and 4 trade captions further down. Code below picks them by index.
  const Text texts[] = {
      {"fits as it is", {120, 120, 2400, 600}, u"版本 1.0.0", "", 0},
      {"too tall for its box",
       {120, 600, 2610, 360},
       u"Talvenor",
       "font-size: 18pt; font-weight: bold;",
       0},
      {"wrapped in fixed lines",
       {120, 1080, 3855, 495},
       u"点击“搜书”后，将包含搜索关键字的书籍名称显示在左边“搜索书名”表框；",
       "font-size: 12pt;",
       240},
      {"needs tighter lines",
       {120, 1700, 1500, 700},
       u"双击收录网站表框内的网站名称开始载入小说",
       "font-size: 12pt;",
       0},
      {"never fits",
       {120, 2500, 600, 200},
       u"双击“收录网站”表框内的网站名称开始载入小说，享受阅读",
       "font-size: 14pt;",
       0},
  };
  struct Settings {
    const char* name;
    int dpi;  // gtk-xft-dpi in 1/1024 dots per inch; 0 leaves it
    const char* hintStyle;
  };
  // The first round uses the settings as found, the second changes them in the running process.
  // GTK counts this resolution in 1/1024 dots per inch, so 120 dpi is written as 120 * 1024 =
  // 122880.
  const Settings settings[] = {{"as they are", 0, nullptr},
                               {"120 dpi, full hinting", 120 * 1024, "hintfull"}};
  GtkSettings* gtkSettings = gtk_settings_get_default();
  int dpiBefore = 0;
  gchar* hintBefore = nullptr;
  // The settings object is shared by the whole process, so both values are kept and put back at
  // the end for the tests that follow. g_object_get hands over a copy of the string, which is
  // freed after the restore.
  g_object_get(gtkSettings, "gtk-xft-dpi", &dpiBefore, "gtk-xft-hintstyle", &hintBefore, nullptr);

  // Members are destroyed in reverse order, so the labels go before the window they were placed
  // in.
  struct Shown {
    tk::Window window;
    std::vector<std::unique_ptr<tk::Label>> labels;
  };
  const auto make = [&](Shown& s) {
    s.window.setClientSize(8000, 3600);
    for (const Text& t : texts) {
      s.labels.push_back(std::make_unique<tk::Label>(s.window, t.box, t.caption, t.css));
      if (t.lineHeightTwips > 0) s.labels.back()->setLineHeight(t.lineHeightTwips);
    }
  };
  // Two labels own separate attribute lists, so the lists are compared as text. A label without a
  // list gives "", which is how a caption that fits at its own size is recognised.
  const auto attributes = [](tk::Label& label) {
    PangoAttrList* list = gtk_label_get_attributes(label.gtk().gobj());
    if (list == nullptr) return std::string();
    gchar* text = pango_attr_list_to_string(list);
    std::string s = text;
    g_free(text);
    return s;
  };
  const auto onScreen = [](Shown& s) {
    s.window.show();
    return pumpUntil([&] { return s.labels.back()->gtk().get_mapped(); }, 5s);
  };

  for (const Settings& set : settings) {
    SCOPED_TRACE(set.name);
    if (set.dpi != 0) g_object_set(gtkSettings, "gtk-xft-dpi", set.dpi, nullptr);
    if (set.hintStyle != nullptr) {
      g_object_set(gtkSettings, "gtk-xft-hinting", 1, "gtk-xft-hintstyle", set.hintStyle, nullptr);
    }
    // Two pairs: each window fitted ahead has a twin with the same captions that is fitted when
    // mapped, and the twin supplies the expected attributes.
    Shown ahead, mapped, changedAhead, changedMapped;
    for (Shown* s : {&ahead, &mapped, &changedAhead, &changedMapped}) make(*s);
    for (Shown* s : {&ahead, &changedAhead}) {
      std::vector<tk::FitRequest> requests;
      for (auto& l : s->labels) requests.push_back(l->fitRequest());
      tk::fitAhead(requests);
    }
    // Captions swapped after the request: each is fitted as it is shown.
    for (Shown* s : {&changedAhead, &changedMapped}) {
      // The requests already carry the old captions, so for labels 0 and 4 the answers made ahead
      // no longer apply. The twin gets the same swap to stay comparable.
      s->labels[0]->setCaption(texts[4].caption);
      s->labels[4]->setCaption(texts[0].caption);
    }
    // Every fit of the window fitted ahead takes its answer; of the changed one, all but the
    // two changed captions.
    const int before = tk::fitsTakenAhead();
    ASSERT_TRUE(onScreen(ahead));
    EXPECT_EQ(tk::fitsTakenAhead() - before, static_cast<int>(std::size(texts)));
    ASSERT_TRUE(onScreen(changedAhead));
    EXPECT_EQ(tk::fitsTakenAhead() - before, 2 * static_cast<int>(std::size(texts)) - 2);
    ASSERT_TRUE(onScreen(mapped));
    ASSERT_TRUE(onScreen(changedMapped));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      SCOPED_TRACE(texts[i].name);
      EXPECT_EQ(attributes(*ahead.labels[i]), attributes(*mapped.labels[i]));
      EXPECT_EQ(attributes(*changedAhead.labels[i]), attributes(*changedMapped.labels[i]));
    }
    // The table shows both kinds of fit.
    EXPECT_EQ(attributes(*ahead.labels[0]), "") << "fits at its own size";
    EXPECT_NE(attributes(*ahead.labels[1]).find("size"), std::string::npos) << "made smaller";
    EXPECT_NE(attributes(*changedAhead.labels[0]), attributes(*ahead.labels[0]))
        << "the long caption in the first box is fitted as shown";
  }
  g_object_set(gtkSettings, "gtk-xft-dpi", dpiBefore, "gtk-xft-hintstyle", hintBefore, nullptr);
  g_free(hintBefore);
}

}  // namespace

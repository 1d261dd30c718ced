// SPDX-License-Identifier: GPL-3.0-or-later

// What a screen reader learns of the windows: each control's role and its Chinese name or
// the caption that labels it, the busy panels' state, and nothing of the decorations or of
// the links that list entries carry. Read through GTK's own accessibility testing calls, so
// the same checks hold whichever accessibility backend runs.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/settings_window.h"
#include "app/splash.h"
#include "support/gui.h"
#include "support/names.h"
#include "support/process.h"
#include "support/window_fixture.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

GtkAccessible* acc(Gtk::Widget& widget) { return GTK_ACCESSIBLE(widget.gobj()); }

// "" when the property holds value, else what it holds.
std::string labelMismatch(Gtk::Widget& widget, const std::string& value) {
  char* got =
      gtk_test_accessible_check_property(acc(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, value.c_str());
  if (got == nullptr) return "";
  std::string out = std::string("label is \"") + got + "\"";
  g_free(got);
  return out;
}

std::string labelledByMismatch(Gtk::Widget& widget, Gtk::Widget& caption) {
  char* got = gtk_test_accessible_check_relation(acc(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                                 acc(caption), nullptr);
  if (got == nullptr) return "";
  std::string out = std::string("labelled by ") + got;
  g_free(got);
  return out;
}

std::string stateMismatch(Gtk::Widget& widget, GtkAccessibleState state, int value) {
  char* got = gtk_test_accessible_check_state(acc(widget), state, value);
  if (got == nullptr) return "";
  std::string out = std::string("state is ") + got;
  g_free(got);
  return out;
}

const char* roleName(GtkAccessibleRole role) {
  GEnumClass* roles = G_ENUM_CLASS(g_type_class_ref(GTK_TYPE_ACCESSIBLE_ROLE));
  const GEnumValue* value = g_enum_get_value(roles, role);
  g_type_class_unref(roles);
  return value != nullptr ? value->value_nick : "?";
}

GtkAccessibleRole roleOf(Gtk::Widget& widget) {
  return gtk_accessible_get_accessible_role(acc(widget));
}

class AccessibilityTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    portal.page("/Book/TopDetail.aspx", testsupport::portalTopListPage(3));
    ASSERT_NO_FATAL_FAILURE(openWindow(hotListFrom(portal), Show::Yes));
  }
  testsupport::PageServer portal;
};

// ---- named controls ----

struct NamedCase {
  const char* name;
  std::function<Gtk::Widget&(Form1&)> widget;
  GtkAccessibleRole role;
  const char* label;
};

class NamedControlTest : public AccessibilityTest,
                         public ::testing::WithParamInterface<NamedCase> {};

TEST_P(NamedControlTest, HasItsRoleAndChineseName) {
  const NamedCase& c = GetParam();
  Gtk::Widget& w = c.widget(*form);
  EXPECT_TRUE(gtk_test_accessible_has_role(acc(w), c.role))
      << "role " << roleName(roleOf(w)) << ", wanted " << roleName(c.role);
  EXPECT_EQ(labelMismatch(w, c.label), "");
}

INSTANTIATE_TEST_SUITE_P(
    Controls, NamedControlTest,
    ::testing::Values(
        NamedCase{"Text1", [](Form1& f) -> Gtk::Widget& { return f.Text1().gtk(); },
                  GTK_ACCESSIBLE_ROLE_TEXT_BOX, "书名"},
        NamedCase{"Command1", [](Form1& f) -> Gtk::Widget& { return f.Command1().gtk(); },
                  GTK_ACCESSIBLE_ROLE_BUTTON, "搜书"},
        NamedCase{"OpSH", [](Form1& f) -> Gtk::Widget& { return f.OpSH().gtk(); },
                  GTK_ACCESSIBLE_ROLE_RADIO, "搜书引擎"},
        NamedCase{"OpSD", [](Form1& f) -> Gtk::Widget& { return f.OpSD().gtk(); },
                  GTK_ACCESSIBLE_ROLE_RADIO, "搜读引擎"},
        NamedCase{"PicSo", [](Form1& f) -> Gtk::Widget& { return f.PicSo().widget(); },
                  GTK_ACCESSIBLE_ROLE_STATUS, "正在进行多引擎搜索，请稍后。。。。。。"},
        NamedCase{"MainWindow", [](Form1& f) -> Gtk::Widget& { return f.window().gtk(); },
                  GTK_ACCESSIBLE_ROLE_WINDOW, "Talvenor"}),
    testsupport::ByName{});

// The search box tells what it is for.
TEST_F(AccessibilityTest, SearchBoxIsDescribed) {
  EXPECT_TRUE(gtk_test_accessible_has_property(acc(form->Text1().gtk()),
                                               GTK_ACCESSIBLE_PROPERTY_DESCRIPTION));
  char* got = gtk_test_accessible_check_property(acc(form->Text1().gtk()),
                                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "");
  ASSERT_NE(got, nullptr) << "the description is empty";
  EXPECT_NE(std::string(got).find("热门小说"), std::string::npos) << got;
  g_free(got);
}

// ---- the lists, labelled by their captions ----

TEST_F(AccessibilityTest, ListsAreLabelledByTheirCaptions) {
  struct Case {
    const char* name;
    Gtk::Widget& list;
    const char* caption;
  };
  const Case cases[] = {{"List1", form->List1().gtk(), "搜索书名："},
                        {"List2", form->List2().gtk(), "收录网站："},
                        {"LV", form->LV().gtk(), "热门小说"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caption the list is labelled by is the one on screen with that text.
    Gtk::Widget* caption = nullptr;
    for (Gtk::Widget* child = form->window().area().get_first_child(); child != nullptr;
         child = child->get_next_sibling()) {
      auto* label = dynamic_cast<Gtk::Label*>(child);
      if (label != nullptr && label->get_text() == c.caption) caption = label;
    }
    ASSERT_NE(caption, nullptr) << "no label reads " << c.caption;
    EXPECT_EQ(labelledByMismatch(c.list, *caption), "");
  }
}

// ---- busy panels ----

TEST_F(AccessibilityTest, PanelsAreBusyWhileShownAndNamedByTheirCaption) {
  for (tk::PictureBox* panel : {&form->PicSo(), &form->PicBook()}) {
    EXPECT_TRUE(gtk_test_accessible_has_role(acc(panel->widget()), GTK_ACCESSIBLE_ROLE_STATUS));
    EXPECT_EQ(stateMismatch(panel->widget(), GTK_ACCESSIBLE_STATE_BUSY, FALSE), "");
    panel->setVisible(true);
    EXPECT_EQ(stateMismatch(panel->widget(), GTK_ACCESSIBLE_STATE_BUSY, TRUE), "");
    panel->setVisible(false);
    EXPECT_EQ(stateMismatch(panel->widget(), GTK_ACCESSIBLE_STATE_BUSY, FALSE), "");
  }
}

// A lookup names the book in the progress panel, without the TAB its entry keeps.
TEST_F(AccessibilityTest, ProgressPanelSpeaksTheCurrentCaption) {
  testsupport::PageServer soshu;
  soshu.delay("/Book.aspx", 300ms);
  Endpoints e = endpoints();
  e.SoShuBase = soshu.base16() + u"/";
  setEndpoints(e);
  form->List1().addItem(u"剑道之巅\tBook.aspx?id=2");
  form->List1().select(0);
  // Heard as the panel comes up, while the page is awaited.
  Gtk::Widget& panel = form->PicBook().widget();
  std::string heard = "the panel did not come up";
  sigc::connection up = panel.property_visible().signal_changed().connect([&] {
    if (!panel.get_visible()) return;
    heard = labelMismatch(panel, "正在搜索录有《剑道之巅》的网站。。。");
    if (heard.empty()) heard = stateMismatch(panel, GTK_ACCESSIBLE_STATE_BUSY, 1);
    if (heard.empty()) heard = "ok";
  });
  form->List1_DblClick();
  up.disconnect();
  EXPECT_EQ(heard, "ok");
}

// ---- decorations and entries ----

TEST_F(AccessibilityTest, DecorationsArePresentationOnly) {
  // The background picture is the first child of the window's area.
  Gtk::Widget* background = form->window().area().get_first_child();
  ASSERT_NE(background, nullptr);
  for (Gtk::Widget* w : {&form->ImgSo().widget(), background}) {
    EXPECT_TRUE(gtk_test_accessible_has_role(acc(*w), GTK_ACCESSIBLE_ROLE_PRESENTATION))
        << G_OBJECT_TYPE_NAME(w->gobj()) << " is " << roleName(roleOf(*w));
  }
  // The banner takes a Tab stop of the window's order: there a reader hears what it is.
  Gtk::Widget& banner = form->Picture1().widget();
  ASSERT_TRUE(banner.get_focusable());
  EXPECT_TRUE(gtk_test_accessible_has_role(acc(banner), GTK_ACCESSIBLE_ROLE_IMG))
      << roleName(roleOf(banner));
  EXPECT_EQ(labelMismatch(banner, "Talvenor"), "");
}

// A row is heard as its label; the payload after the TAB is in no name and no text a screen
// reader can reach.
TEST_F(AccessibilityTest, RowsSpeakTheirLabelOnly) {
  struct Case {
    tk::ListBox& list;
    std::u16string entry;
    std::string label;
  };
  const Case cases[] = {{form->List1(), u"剑道之巅\tBook.aspx?id=2", "剑道之巅"},
                        {form->List2(), u"青云书库\t201", "青云书库"}};
  for (const Case& c : cases) {
    c.list.addItem(c.entry);
    SCOPED_TRACE(c.label);
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (row = c.list.gtk().get_first_child()) != nullptr; }, 5s));
    EXPECT_EQ(labelMismatch(*row, c.label), "");
    int texts = 0;
    for (Gtk::Widget* child = row->get_first_child(); child != nullptr;
         child = child->get_next_sibling()) {
      ASSERT_NE(dynamic_cast<Gtk::Label*>(child), nullptr) << G_OBJECT_TYPE_NAME(child->gobj());
      EXPECT_TRUE(gtk_test_accessible_has_role(acc(*child), GTK_ACCESSIBLE_ROLE_PRESENTATION))
          << "the text with the payload is " << roleName(roleOf(*child));
      ++texts;
    }
    EXPECT_EQ(texts, 1);
  }
  // A hot title's cell is heard as the title.
  ASSERT_GT(form->LV().count(), 0);
  Gtk::Widget* cell = nullptr;
  ASSERT_TRUE(
      pumpUntil([&] { return (cell = form->LV().gtk().get_first_child()) != nullptr; }, 5s));
  std::string heard = "no cell reads a hot title";
  for (; cell != nullptr; cell = cell->get_next_sibling()) {
    if (labelMismatch(*cell, ModPub::ToUtf8(form->LV().item(0))).empty()) heard = "";
  }
  EXPECT_EQ(heard, "");
}

// ---- the splash ----

// Each box of the settings window is named by its caption, each choice is a radio button
// named by its row's caption and its own word.
TEST_F(AccessibilityTest, SettingsAreNamedByTheirCaptions) {
  char dir[] = "/tmp/talvenor-a11y-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/talvenor.conf";
  {
    SettingsWindow w(file);
    int boxes = 0;
    int choices = 0;
    for (const ModPub::settings::Setting& s : ModPub::settings::table()) {
      const std::string caption = ModPub::ToUtf8(s.label);
      if (tk::TextBox* box = w.textOf(s.group, s.key)) {
        ++boxes;
        const std::string relation = [&] {
          char* got = gtk_test_accessible_check_relation(
              acc(box->gtk()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, nullptr);
          std::string out = got != nullptr ? got : "";
          g_free(got);
          return out;
        }();
        EXPECT_NE(relation, "") << caption << ": labelled by nothing";
        continue;
      }
      std::vector<std::string> words;
      if (s.kind == ModPub::settings::Kind::Boolean) {
        words = {"true", "false"};
      } else {
        for (const auto word : ModPub::settings::choicesOf(s)) words.emplace_back(word);
      }
      for (const std::string& word : words) {
        tk::OptionButton* option = w.optionOf(s.group, s.key, word);
        ASSERT_NE(option, nullptr) << caption << " " << word;
        ++choices;
        Gtk::Widget& widget = option->gtk();
        EXPECT_TRUE(gtk_test_accessible_has_role(acc(widget), GTK_ACCESSIBLE_ROLE_RADIO))
            << caption << " " << word << ": role " << roleName(roleOf(widget));
        const std::string heard = [&] {
          char* got =
              gtk_test_accessible_check_property(acc(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, "");
          std::string out = got != nullptr ? got : "";
          g_free(got);
          return out;
        }();
        EXPECT_EQ(heard.rfind(caption + "：", 0), 0u) << word << ": heard \"" << heard << "\"";
        EXPECT_GT(heard.size(), caption.size() + 3) << "the choice's own word follows";
      }
    }
    EXPECT_GT(boxes, 0);
    EXPECT_GT(choices, 0);
  }
  std::remove(file.c_str());
  rmdir(dir);
}

TEST(SplashAccessibilityTest, SplashIsNamedAndItsHelpIsText) {
  ASSERT_TRUE(tk::initToolkit());
  testsupport::MessageRecorder recorder;
  const std::string dir = [] {
    char pattern[] = "/tmp/talvenor-a11y-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  ModMain::Started started = ModMain::Start(dir + "/talvenor.lock");
  ASSERT_TRUE(started.splash);
  frmSplash& splash = *started.splash;
  EXPECT_TRUE(gtk_test_accessible_has_role(acc(splash.window().gtk()), GTK_ACCESSIBLE_ROLE_WINDOW));
  EXPECT_EQ(labelMismatch(splash.window().gtk(), "Talvenor"), "");
  EXPECT_EQ(splash.window().gtk().get_title(), "Talvenor") << "what a window manager shows";
  for (tk::Label* help : {&splash.Label3(), &splash.Label4(), &splash.Label5()}) {
    EXPECT_TRUE(gtk_test_accessible_has_role(acc(help->gtk()), GTK_ACCESSIBLE_ROLE_LABEL));
    EXPECT_FALSE(help->gtk().get_text().empty());
  }
  started = ModMain::Started();
  std::remove((dir + "/talvenor.lock").c_str());
  rmdir(dir.c_str());
}

// ---- as a screen reader hears it ----

// The tree that a screen reader reads over the accessibility bus (scripts/accessibility-dump)
// with the main window, its hot titles and the settings window up: no node is heard by a
// type's name, no empty label is there to be heard, a hot title is said once, and every Tab
// stop says what it is. Needs the bus: runs as AtSpi.accessibility_test.
TEST_F(AccessibilityTest, ScreenReaderHearsNamesNotTypes) {
  if (std::getenv("TALVENOR_TEST_ACCESSIBILITY") == nullptr) {
    GTEST_SKIP() << "needs the accessibility bus (AtSpi.accessibility_test)";
  }
  ASSERT_TRUE(pumpUntil([&] { return form->LV().count() > 0; }, 10s));
  char dir[] = "/tmp/talvenor-a11y-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string tree;
  {
    SettingsWindow settings(std::string(dir) + "/talvenor.conf");
    settings.window().show();
    ASSERT_TRUE(pumpUntil([&] { return settings.window().gtk().get_mapped(); }, 5s));
    pumpFor(200ms);
    // Without the screen: the screen names the accessibility bus of whichever session last
    // started one on it, and the tests share it; the environment names this session's.
    // The session's accessibility bus has this process alone on it (GTK names it after the
    // application, which a test has none of), so the dump takes the first it finds. It asks
    // this process, whose loop must answer meanwhile.
    const auto runDump = [&](std::string& out, std::string& err) {
      const std::string display = g_getenv("DISPLAY");
      g_unsetenv("DISPLAY");
      testsupport::Child dump = testsupport::spawn(
          {std::string(TALVENOR_SOURCE_DIR) + "/scripts/accessibility-dump", ""});
      g_setenv("DISPLAY", display.c_str(), TRUE);
      int status = -1;
      EXPECT_TRUE(pumpUntil(
          [&] {
            int raw = 0;
            if (waitpid(dump.pid, &raw, WNOHANG) != dump.pid) return false;
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            dump.pid = 0;
            return true;
          },
          60s));
      char buffer[4096];
      for (ssize_t n; (n = read(dump.out, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
      for (ssize_t n; (n = read(dump.err, buffer, sizeof buffer)) > 0;) err.append(buffer, n);
      return status;
    };
    // On a loaded machine the dump's own connection to the bus, or the registry's answer to
    // it, can fail before it has asked the window anything; that says nothing of the window,
    // so it is asked again. A window that is not on the bus fails every time.
    int status = -1;
    std::string err;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
      tree.clear();
      err.clear();
      status = runDump(tree, err);
      if (status != 0 && err.find("accessibility bus") == std::string::npos &&
          err.find("application list") == std::string::npos) {
        break;
      }
    }
    if (status != 0 && (err.find("Couldn't get application list") != std::string::npos ||
                        err.find("Couldn't connect to accessibility bus") != std::string::npos)) {
      // The bus's own registry never answered: nothing was asked of the window.
      std::filesystem::remove_all(dir);
      GTEST_SKIP() << "the accessibility registry did not answer the dump:\n" << err;
    }
    ASSERT_EQ(status, 0) << tree << err;
  }
  std::filesystem::remove_all(dir);
  ASSERT_NE(tree.find("frame \"网站设置\""), std::string::npos) << tree;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("Gtk"), std::string::npos) << "a type's name";
    EXPECT_EQ(line.find("gtkmm__"), std::string::npos) << "a type's name";
    EXPECT_EQ(line.find("label \"\""), std::string::npos) << "an empty label";
    // role "name" – description: a cell whose description repeats its name says it twice.
    const auto open = line.find('"');
    const auto close = line.find('"', open + 1);
    if (open != std::string::npos && close != std::string::npos) {
      const std::string name = line.substr(open + 1, close - open - 1);
      EXPECT_FALSE(!name.empty() &&
                   line.compare(close + 1, 5 + name.size(), " \u2013 " + name) == 0)
          << "said twice";
    }
  }
  EXPECT_NE(tree.find("image \"Talvenor\""), std::string::npos) << "the banner's Tab stop";
  for (const std::u16string& title :
       {form->LV().item(0), form->LV().item(form->LV().count() - 1)}) {
    EXPECT_NE(tree.find("table cell \"" + ModPub::ToUtf8(title) + "\""), std::string::npos) << tree;
  }
}

}  // namespace

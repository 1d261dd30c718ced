// SPDX-License-Identifier: GPL-3.0-or-later

// The settings window driven as a reader drives it: the values in use shown, a bad value
// refused with its reason beside it, Save writing the file (read back here) and the next
// command going to the new site without a restart; night mode and the reader view's
// characters as the reader switched them in this run, kept by Save.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/settings_window.h"
#include "browser/reader_script.h"
#include "browser/styles.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/settings.h"
#include "web/text.h"

namespace {

using ModPub::FromUtf8;
using ModPub::ToUtf8;
namespace settings = ModPub::settings;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SettingsWindowTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/talvenor-settings-XXXXXX";
    folder = mkdtemp(pattern);
    file = folder + "/talvenor/talvenor.conf";
    std::filesystem::create_directories(folder + "/talvenor");
    // A file of the user's own, with a comment and a key the window does not know.
    std::ofstream(file) << "# my settings\n[Endpoints]\nHotListBase=http://127.0.0.1:9\n"
                           "Mirror=http://keep.example\n";
    settings::load({file});
    settings::applyEndpoints();
    ASSERT_NO_FATAL_FAILURE(openWindow(endpoints(), Show::Yes));
  }
  void TearDown() override {
    if (SettingsWindow* w = SettingsWindow::current()) w->window().destroy();
    WindowTest::TearDown();
    settings::load({});
    ModMain::ApplySettings();
    std::filesystem::remove_all(folder);
  }
  std::string folder, file;
};

TEST_F(SettingsWindowTest, BadValuesAreRefusedAndSaveAppliesAtOnce) {
  // The hot list's place says what to set.
  ASSERT_NE(form->hotListProblem(), u"");
  sample::SampleSites sites{0};
  SettingsWindow w(file);
  w.window().show();
  ASSERT_NE(w.textOf("Endpoints", "HotListBase"), nullptr);
  EXPECT_EQ(w.textOf("Endpoints", "HotListBase")->text(), u"http://127.0.0.1:9")
      << "the value in use";
  EXPECT_EQ(w.textOf("Endpoints", "SoShuBase")->text(), defaultEndpoints().SoShuBase)
      << "a key the file leaves out shows its built-in value";
  EXPECT_TRUE(w.optionOf("Reading", "ContentBlocking", "true")->value());
  EXPECT_TRUE(w.optionOf("Reading", "NightMode", "false")->value());

  // Bad values: each gets its reason beside it, and nothing is written.
  struct Bad {
    const char* key;
    std::u16string value;
    std::u16string reason;
  };
  const Bad bad[] = {
      {"SoShuBase", u"ftp://soshu.example/", u"不是 http 或 https 网址"},
      {"SoDuSearchBase", u"http://sodu.example/?q=1", u"网址不能带查询部分（?…）"},
      {"HotListBase", u"http:///", u"网址缺少主机名"},
  };
  for (const Bad& b : bad) w.textOf("Endpoints", b.key)->setText(b.value);
  EXPECT_FALSE(w.Save());
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.key);
    EXPECT_EQ(w.reasonOf("Endpoints", b.key), b.reason);
  }
  EXPECT_NE(w.status(), u"");
  EXPECT_FALSE(w.window().isDestroyed());
  EXPECT_EQ(readAll(file).find("ftp://"), std::string::npos) << readAll(file);

  // Good values: saved, the window goes, the file keeps what it had.
  const sample::SampleSites& s = sites;
  const Endpoints good = s.endpoints();
  w.textOf("Endpoints", "SoShuBase")->setText(good.SoShuBase);
  w.textOf("Endpoints", "SoDuSearchBase")->setText(good.SoDuSearchBase);
  w.textOf("Endpoints", "HotListBase")->setText(good.HotListBase);
  w.textOf("Network", "UserAgent")->setText(u"Reader/9");
  w.optionOf("Reading", "NightMode", "true")->setValue(true);
  for (const Bad& b : bad) EXPECT_EQ(w.reasonOf("Endpoints", b.key), u"") << "checked as typed";
  ASSERT_TRUE(w.Save()) << ToUtf8(w.status());
  EXPECT_TRUE(w.window().isDestroyed());
  const std::string text = readAll(file);
  for (const std::string& line :
       {std::string("# my settings"), std::string("Mirror=http://keep.example"),
        "SoShuBase=" + ToUtf8(good.SoShuBase), "HotListBase=" + ToUtf8(good.HotListBase),
        std::string("UserAgent=Reader/9"), std::string("NightMode=true")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  EXPECT_EQ(text.find("ContentBlocking"), std::string::npos)
      << "a value left at its built-in one is not written";

  // The next command goes to the new site, with the new User-Agent; no restart.
  EXPECT_EQ(ModPub::userAgent(), "Reader/9");
  form->Text1().setText(u"剑客");
  form->OpSH().setValue(true);
  form->Command1_Click();
  EXPECT_GT(form->List1().count(), 0);
  EXPECT_EQ(sites.requestCount("/soshu/"), 1);
}

// Ctrl+Shift+N and Ctrl+Shift+T change this run only. The window shows night mode as the
// pane has it, and Save neither turns it back nor resets a pane's characters; a new choice
// of characters still reaches the panes.
TEST_F(SettingsWindowTest, ShowsAndKeepsWhatTheReaderSwitchedInThisRun) {
  std::ofstream(file) << "[Reading]\nNightMode=false\nScript=traditional\n";
  settings::load({file});
  ModMain::ApplySettings();
  WebKitWebView* pane = form->Wb().Object();
  ASSERT_TRUE(browser::readerScriptConverting(pane)) << "the file's choice reaches the pane";
  // What the two keys do.
  browser::setNightMode(!browser::nightMode());
  ASSERT_FALSE(browser::toggleReaderScript(pane));

  auto w = std::make_unique<SettingsWindow>(file);
  w->window().show();
  EXPECT_TRUE(w->optionOf("Reading", "NightMode", "true")->value()) << "the run's night mode";
  EXPECT_FALSE(w->optionOf("Reading", "NightMode", "false")->value());
  EXPECT_TRUE(w->optionOf("Reading", "Script", "traditional")->value());
  w->textOf("Network", "UserAgent")->setText(u"Reader/9");
  ASSERT_TRUE(w->Save()) << ToUtf8(w->status());
  EXPECT_TRUE(browser::nightMode()) << "Save keeps the night mode the reader sees";
  EXPECT_FALSE(browser::readerScriptConverting(pane)) << "the pane keeps its own characters";
  const std::string text = readAll(file);
  EXPECT_NE(text.find("NightMode=true"), std::string::npos) << text;
  EXPECT_NE(text.find("Script=traditional"), std::string::npos) << text;

  // Night mode turned off and another script chosen in the window: both reach the pane.
  w = std::make_unique<SettingsWindow>(file);
  w->window().show();
  w->optionOf("Reading", "NightMode", "false")->setValue(true);
  w->optionOf("Reading", "Script", "taiwan")->setValue(true);
  ASSERT_TRUE(w->Save()) << ToUtf8(w->status());
  EXPECT_FALSE(browser::nightMode());
  EXPECT_EQ(browser::readerScript(), browser::ReaderScript::Taiwan);
  EXPECT_TRUE(browser::readerScriptConverting(pane));
  EXPECT_NE(readAll(file).find("Script=taiwan"), std::string::npos) << readAll(file);
}

// A site set by an environment variable is shown as in use, but Save leaves the file's own
// value as it was unless the reader typed another; the file's value holds once the variable
// is gone.
TEST_F(SettingsWindowTest, SaveKeepsTheFilesValueUnderAnEnvironmentVariable) {
  struct Unset {
    ~Unset() { g_unsetenv("TALVENOR_HOTLIST_BASE"); }
  } unset;
  g_setenv("TALVENOR_HOTLIST_BASE", "http://env.example", TRUE);
  settings::load({file});
  settings::applyEndpoints();
  struct Case {
    const char* what;
    std::u16string typed;  // empty: left as shown
    std::string inFile;
  };
  const Case cases[] = {
      {"left as shown", u"", "HotListBase=http://127.0.0.1:9\n"},
      {"typed over", u"http://typed.example", "HotListBase=http://typed.example\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsWindow w(file);
    ASSERT_EQ(w.textOf("Endpoints", "HotListBase")->text(), u"http://env.example");
    if (!c.typed.empty()) w.textOf("Endpoints", "HotListBase")->setText(c.typed);
    w.textOf("Network", "UserAgent")->setText(u"Reader/8");
    ASSERT_TRUE(w.Save()) << ToUtf8(w.status());
    const std::string text = readAll(file);
    EXPECT_NE(text.find(c.inFile), std::string::npos) << text;
    EXPECT_EQ(text.find("env.example"), std::string::npos) << text;
    EXPECT_NE(text.find("UserAgent=Reader/8"), std::string::npos) << text;
  }
  g_unsetenv("TALVENOR_HOTLIST_BASE");
  settings::load({file});
  settings::applyEndpoints();
  EXPECT_EQ(endpoints().HotListBase, u"http://typed.example");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// A run leaves no files behind: the tool started with its home and every XDG folder in an
// empty tree, a catalogue opened in the reading pane, the window closed; the tree holds
// nothing but the lock in the runtime folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "desktop_process.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;

// Runs in a process of its own, started by the test below with the empty tree as its home
// (the folders are read once per process, so this cannot share the test's process).
TEST(NoFilesLeftBehind, DISABLED_RunInEmptyHome) {
  ASSERT_TRUE(tk::initToolkit());
  sample::SampleSites sites{0};
  testsupport::MessageRecorder recorder;
  setEndpoints(sites.endpoints());
  ModMain::Started started = ModMain::Start();
  ASSERT_TRUE(started.splash && started.main);
  started.splash->Command1_Click();
  Form1& main = *started.main;

  // Search, choose the first title and its first site: the catalogue opens in the pane.
  main.Text1().setText(u"剑客");
  main.Command1_Click();
  ASSERT_GT(main.List1().count(), 0);
  main.List1().select(0);
  main.List1_DblClick();
  ASSERT_GT(main.List2().count(), 0);
  main.List2().select(0);
  main.List2_DblClick();
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return sites.requestCount("/sites/") > 0 && !main.PicBook().isVisible(); }));
  const std::u16string address = main.Wb().currentAddress();
  EXPECT_NE(address.find(u"/sites/"), std::u16string::npos) << ModPub::ToUtf8(address);
  testsupport::pumpFor(500ms);  // whatever the page does after it has loaded
  EXPECT_TRUE(recorder.messages.empty());

  main.window().gtk().close();
  EXPECT_EQ(ModMain::Run(started), 0);
  setEndpoints(defaultEndpoints());
}

TEST(NoFilesLeftBehind, ReadingACatalogueWritesNothing) {
  desktoptest::TempTree home;
  const auto env = desktoptest::homeIn(home);
  std::vector<std::string> args = {
      std::filesystem::read_symlink("/proc/self/exe").string(),
      "--gtest_filter=NoFilesLeftBehind.DISABLED_RunInEmptyHome",
      "--gtest_also_run_disabled_tests",
  };
  std::vector<std::string> envStrings = desktoptest::environmentWith(env);
  auto argv = desktoptest::pointers(args);
  auto envp = desktoptest::pointers(envStrings);
  gchar* out = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr,
                           &out, nullptr, &wait, &error));
  const std::string output = out != nullptr ? out : "";
  g_free(out);
  ASSERT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0) << output;
  ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

  // What the tool writes: its own folder in the runtime folder, which the session clears at
  // log-out, with the lock, the pane's compiled ad-blocking rules, one file per rule list, and
  // the folder of the runs' temporary folders, emptied as the run ended.
  const std::string ours = "run/talvenor";
  std::vector<std::string> written;
  bool lock = false;
  // What others keep in the tree, each for its own reason.
  const std::string allowed[] = {
      // The session's runtime folder (cleared at logout): WebKit's sandbox notes its
      // helper processes there for the desktop portal.
      "run/.flatpak",
      // WebKit's own runtime folder (its sandbox's proxy of the accessibility bus), and the
      // accessibility bus's, where that bus is installed.
      "run/webkitgtk",
      "run/at-spi",
      // The GL driver's shader cache, kept for every GL program alike.
      "cache/mesa_shader_cache",
  };
  auto isAllowed = [&](const std::string& relative) {
    for (const std::string& a : allowed) {
      // The entry itself, below it, or a folder on the way to it.
      if (relative.rfind(a, 0) == 0 || a.rfind(relative + "/", 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    const std::string relative = std::filesystem::relative(entry.path(), home.path()).string();
    if (relative == "run" || relative == ours) continue;
    if (relative.rfind(ours + "/", 0) == 0) {
      const std::string name = relative.substr(ours.size() + 1);
      if (name == "talvenor.lock" && entry.is_regular_file()) {
        lock = true;
      } else if (name != "filters" && name != "tmp" &&
                 !(name.rfind("filters/ContentRuleList-", 0) == 0 && entry.is_regular_file())) {
        written.push_back(relative);
      }
      continue;
    }
    if (!isAllowed(relative)) left.push_back(relative);
  }
  EXPECT_TRUE(lock) << "the lock stays for the next start to take";
  EXPECT_TRUE(written.empty()) << "the tool wrote more: " << testing::PrintToString(written);
  EXPECT_TRUE(left.empty()) << "left behind: " << testing::PrintToString(left);
}

}  // namespace

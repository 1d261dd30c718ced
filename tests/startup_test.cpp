// SPDX-License-Identifier: GPL-3.0-or-later

// Start-up: one copy per user, the splash window before the main window, and its dismissal.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/process.h"
#include "web/endpoints.h"
#include "web/modpub.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testsupport::MessageRecorder;
using testsupport::pumpUntil;

std::string tempDir() {
  char pattern[] = "/tmp/talvenor-startup-XXXXXX";
  return mkdtemp(pattern);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    setEndpoints(sites.endpoints());
    lockPath = tempDir() + "/talvenor.lock";
  }
  void TearDown() override {
    started = ModMain::Started();
    pumpFor(50ms);
    setEndpoints(defaultEndpoints());
    std::filesystem::remove_all(std::filesystem::path(lockPath).parent_path());
  }
  static void pumpFor(std::chrono::milliseconds ms) { testsupport::pumpFor(ms); }

  sample::SampleSites sites{0};
  MessageRecorder recorder;
  std::string lockPath;
  ModMain::Started started;
};

TEST_F(StartupTest, SecondCopyIsRefusedWithoutCreatingAWindow) {
  ModMain::InstanceLock first(lockPath);
  ASSERT_TRUE(first.held());
  const auto windowsBefore = tk::Window::all().size();

  started = ModMain::Start(lockPath);
  EXPECT_FALSE(started.lock);
  EXPECT_FALSE(started.splash);
  EXPECT_FALSE(started.main);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].text, u"已经有一个工具在运行了！");
  EXPECT_EQ(recorder.messages[0].icon, MsgIcon::None);
  EXPECT_EQ(recorder.messages[0].title, u"Talvenor");
  EXPECT_EQ(tk::Window::all().size(), windowsBefore);
  EXPECT_TRUE(Form1::instances().empty());
  EXPECT_EQ(sites.requests().size(), 0u) << "nothing was fetched";
}

// The splash is on screen before anything waits on the portal; the main window loads behind
// it, comes up at once when the splash goes, and works while the hot list is still coming.
TEST_F(StartupTest, SplashComesAtOnceAndTheHotListFollows) {
  sites.setHold("/portal/", true);
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash && started.main);
  EXPECT_NE(started.splash->onScreenAt(), std::chrono::steady_clock::time_point{})
      << "the splash drew its first frame before the start went on";
  EXPECT_TRUE(started.splash->window().isVisible());
  EXPECT_FALSE(started.main->window().isVisible());
  EXPECT_EQ(Form1::mainWindow(), started.main.get());
  EXPECT_TRUE(started.main->OpSH().value()) << "the load sequence ran";
  // The hot list's wait is the outer one from now on: the user's steps run inside it.
  Form1& main = *started.main;
  bool acted = false;
  auto act = Glib::signal_timeout().connect(
      [&] {
        if (sites.requestCount("/portal/") != 1) return true;  // not asked for yet
        acted = true;
        EXPECT_TRUE(main.hotListPending());
        started.splash->Command1_Click();
        EXPECT_TRUE(main.window().isVisible()) << "the main window does not wait for the hot list";
        main.Text1().setText(u"剑客");
        main.Command1_Click();
        EXPECT_GT(main.List1().count(), 0) << "a search runs while the portal is silent";
        EXPECT_EQ(main.LV().count(), 0);
        sites.setHold("/portal/", false);
        return false;
      },
      20);
  ASSERT_TRUE(pumpUntil([&] { return acted && !main.hotListPending(); }, 20s));
  act.disconnect();
  EXPECT_EQ(main.LV().count(), 15) << "the hot list fills in when its page arrives";
  EXPECT_EQ(main.hotListProblem(), u"");
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(StartupTest, PaneWarmsUpWhileTheSplashIsOnScreen) {
  struct Case {
    ModMain::PaneWarmUp warmUp;
    bool warmed;
  };
  for (const Case c :
       {Case{ModMain::PaneWarmUp::DuringSplash, true}, Case{ModMain::PaneWarmUp::None, false}}) {
    SCOPED_TRACE(c.warmed ? "with the warm-up" : "without");
    started = ModMain::Start(lockPath, c.warmUp);
    ASSERT_TRUE(started.splash && started.main);
    GtkWidget* splash = GTK_WIDGET(started.splash->window().gtk().gobj());
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(splash); }, 10s));
    WebKitWebView* view = started.main->Wb().Object();
    const bool loaded = pumpUntil(
        [&] {
          return g_strcmp0(webkit_web_view_get_uri(view), "about:blank") == 0 &&
                 !webkit_web_view_is_loading(view);
        },
        c.warmed ? 10s : 1s);
    EXPECT_EQ(loaded, c.warmed) << "the empty page loads in the pane";
    EXPECT_TRUE(started.splash->window().isVisible()) << "while the splash is still shown";
    EXPECT_FALSE(started.main->window().isVisible());
    EXPECT_EQ(started.main->Wb().currentAddress(), u"");
    started = ModMain::Started();
    pumpFor(50ms);
  }
}

TEST_F(StartupTest, SplashShowsNameVersionAndHelp) {
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash);
  frmSplash& s = *started.splash;
  EXPECT_EQ(s.lblVersion().caption(), u"版本 1.0.0");
  EXPECT_EQ(s.lblProductName().caption(), u"Talvenor");
  EXPECT_EQ(s.Label1().caption(), u"使用帮助");
  EXPECT_EQ(s.Command1().gtk().get_label(), "明白了，去看书");
  EXPECT_FALSE(s.window().gtk().get_decorated()) << "no title bar";
  EXPECT_FALSE(s.window().gtk().get_resizable());
  EXPECT_EQ(s.window().width(), 7380);
  EXPECT_EQ(s.window().height(), 4830);
}

TEST_F(StartupTest, HotListFailureStillStartsTheTool) {
  Endpoints e = sites.endpoints();
  e.HotListBase = testsupport::kNothingListens;
  setEndpoints(e);
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash && started.main);
  EXPECT_TRUE(started.splash->window().isVisible());
  ASSERT_TRUE(pumpUntil([&] { return !started.main->hotListPending(); }, 20s));
  EXPECT_EQ(started.main->LV().count(), 0);
  EXPECT_TRUE(started.main->OpSH().value());
  // The hot list's place says why it is empty and where the sites are set.
  EXPECT_EQ(started.main->hotListProblem(),
            u"无法连接到热门小说网站 127.0.0.1，请检查网站设置（Ctrl+,）。");
  started.splash->Command1_Click();
  EXPECT_TRUE(started.main->window().isVisible());
}

TEST_F(StartupTest, ToolEndsWhenTheLastWindowClosesAfterItsCommand) {
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash && started.main);
  started.splash->Command1_Click();
  Form1& main = *started.main;
  main.Text1().setText(u"剑客");
  sites.setDelay("/soshu/Search.aspx", 300ms);
  bool searchEnded = false;
  // The user searches, then closes the window while the search waits.
  // The close is armed from inside the command, so a busy machine cannot run it first.
  Glib::signal_idle().connect_once([&] {
    Glib::signal_timeout().connect_once([&] { main.window().destroy(); }, 150);
    main.Command1_Click();
    searchEnded = true;
  });
  EXPECT_EQ(ModMain::Run(started), 0);
  EXPECT_TRUE(searchEnded) << "the tool ended only after the search had ended";
  EXPECT_EQ(Form1::commandsRunning(), 0);
  EXPECT_FALSE(started.main) << "the main window is freed on the way out";
  EXPECT_TRUE(recorder.messages.empty());
}

// Closing the last window while a search waits on a site that never answers ends the run at
// once: the command ends silently, the lock is let go, and a start right after shows its splash.
TEST_F(StartupTest, ClosingDuringAFetchEndsAtOnceAndFreesTheLock) {
  // Shorter limits than the tool's, so that a run which waits for them fails in seconds.
  const ModPub::FetchLimits saved = ModPub::fetchLimits();
  ModPub::setFetchLimits({.connectTimeout = 5s, .totalTimeout = 10s});
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash && started.main);
  started.splash->Command1_Click();
  Form1& main = *started.main;
  main.Text1().setText(u"剑客");
  sites.setHold("/soshu/Search.aspx", true);
  bool closed = false;
  bool limitReached = false;
  Glib::signal_idle().connect_once([&] { main.Command1_Click(); });
  // Closed once the site has the search, as the window manager's close button does.
  sigc::connection closer = Glib::signal_timeout().connect(
      [&] {
        if (sites.requestCount("/soshu/Search.aspx") == 0) return true;
        closed = true;
        main.window().gtk().close();
        return false;
      },
      10);
  // The fetch's shortest limit: a run that waited for the fetch to give up ends after this.
  sigc::connection limit = Glib::signal_timeout().connect(
      [&] {
        limitReached = true;
        return false;
      },
      static_cast<unsigned>(ModPub::fetchLimits().connectTimeout.count()));
  EXPECT_EQ(ModMain::Run(started), 0);
  closer.disconnect();
  limit.disconnect();
  sites.setHold("/soshu/Search.aspx", false);
  ModPub::setFetchLimits(saved);
  EXPECT_TRUE(closed) << "the window was closed while the search waited";
  EXPECT_EQ(sites.requestCount("/soshu/Search.aspx"), 1) << "the search was waiting";
  EXPECT_FALSE(limitReached) << "the run ended on the close, not when the fetch gave up";
  EXPECT_TRUE(recorder.messages.empty()) << "no message for a window that is gone";
  EXPECT_FALSE(started.lock) << "the lock is let go when the run ends";

  ModMain::Started again = ModMain::Start(lockPath);
  ASSERT_TRUE(again.splash && again.main) << "a start right after the close goes ahead";
  EXPECT_TRUE(again.splash->window().isVisible());
  EXPECT_TRUE(recorder.messages.empty());
}

// Each way of dismissing the splash, and the presses that must not.
struct Dismissal {
  const char* name;
  std::function<bool(frmSplash&)> act;  // returns whether the event was taken
  bool dismisses;
};

class DismissalTest : public StartupTest, public ::testing::WithParamInterface<Dismissal> {};

TEST_P(DismissalTest, Dismissal) {
  started = ModMain::Start(lockPath);
  ASSERT_TRUE(started.splash && started.main);
  // Laid out, so presses land on the controls.
  ASSERT_TRUE(pumpUntil([&] { return started.splash->window().area().get_width() > 0; }, 5s));
  // The load has asked for a maximized window already; withdraw that request, so that only
  // the dismissal's own request can bring the window up maximized.
  Gtk::Window& mainWindow = started.main->window().gtk();
  mainWindow.unmaximize();
  ASSERT_FALSE(mainWindow.is_maximized());
  int maximizeRequests = 0;
  auto watch = mainWindow.property_maximized().signal_changed().connect([&] {
    if (!mainWindow.get_visible()) ++maximizeRequests;  // before the window is shown
  });
  const Dismissal& d = GetParam();
  d.act(*started.splash);
  pumpFor(50ms);
  watch.disconnect();
  EXPECT_EQ(started.splash->isDismissed(), d.dismisses);
  EXPECT_EQ(started.splash->window().isDestroyed(), d.dismisses);
  EXPECT_EQ(started.main->window().isVisible(), d.dismisses);
  EXPECT_EQ(maximizeRequests, d.dismisses ? 1 : 0) << "one request, before the window shows";
  if (d.dismisses) {
    EXPECT_TRUE(started.main->window().maximizeRequested());
    EXPECT_TRUE(pumpUntil([&] { return mainWindow.is_maximized(); }, 2s))
        << "the main window comes up maximized";
    // The splash cannot come back.
    started.splash->Show();
    EXPECT_FALSE(started.splash->window().isVisible());
  }
}

// Points of the client area, in pixels: the frame starts at (8, 4).
INSTANTIATE_TEST_SUITE_P(
    Events, DismissalTest,
    ::testing::Values(
        Dismissal{"Button",
                  [](frmSplash& s) {
                    s.Command1().click();
                    return true;
                  },
                  true},
        Dismissal{"Enter", [](frmSplash& s) { return s.Form_KeyPress(GDK_KEY_Return); }, true},
        Dismissal{"Escape", [](frmSplash& s) { return s.Form_KeyPress(GDK_KEY_Escape); }, true},
        Dismissal{"Letter", [](frmSplash& s) { return s.Form_KeyPress(GDK_KEY_a); }, true},
        Dismissal{"ShiftAlone", [](frmSplash& s) { return s.Form_KeyPress(GDK_KEY_Shift_L); },
                  false},
        Dismissal{"PressOnWindow", [](frmSplash& s) { return s.pressAt(2, 2); }, true},
        Dismissal{"PressOnFrame", [](frmSplash& s) { return s.pressAt(28, 257); }, true},
        Dismissal{"PressOnHelpText", [](frmSplash& s) { return s.pressAt(168, 116); }, false},
        Dismissal{"PressOnPicture", [](frmSplash& s) { return s.pressAt(400, 124); }, false},
        Dismissal{"PressOnVersion", [](frmSplash& s) { return s.pressAt(400, 266); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy that was killed leaves no lock behind: the system drops it with the process.
TEST(InstanceLockTest, KilledCopyDoesNotBlockTheNextStart) {
  const std::string dir = tempDir();
  // The copy's own folder is there from the start, so the probes below can open the lock.
  std::filesystem::create_directory(dir + "/talvenor");
  std::filesystem::permissions(dir + "/talvenor", std::filesystem::perms::owner_all);
  const std::string lock = dir + "/talvenor/talvenor.lock";
  const std::string binary = std::string(TALVENOR_BINARY_DIR) + "/talvenor";
  ASSERT_TRUE(std::filesystem::exists(binary)) << binary;

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  env.push_back("TALVENOR_HOTLIST_BASE=" + std::string(testsupport::kNothingListensUtf8));
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // Killed on the way out if an assertion ends the test before the kill below.
  struct KillAtEnd {
    pid_t& pid;
    ~KillAtEnd() { testsupport::killUnlessReaped(pid); }
  } killAtEnd{pid};

  // Wait until the copy holds the lock (a probe that gets it lets go at once).
  bool held = false;
  for (int i = 0; i < 200 && !held; ++i) {
    held = !ModMain::InstanceLock(lock).held();
    if (!held) usleep(50 * 1000);
  }
  ASSERT_TRUE(held) << "the started copy never took the lock";
  EXPECT_FALSE(ModMain::InstanceLock(lock).held()) << "a second copy is refused";

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = 0;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(ModMain::InstanceLock(lock).held()) << "the next start goes ahead";
  std::filesystem::remove_all(dir);
}

}  // namespace

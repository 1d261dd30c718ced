// SPDX-License-Identifier: GPL-3.0-or-later

// The reading pane against hostile pages on loopback: no download writes a file anywhere, a
// page's dialogs, print windows and permission requests are answered at once without being
// shown, a page past the memory limit is stopped and the window says so, a web process that
// dies is said in the window and the next opening works, and the pane's stop says truthfully
// whether the page was ever asked for.

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/modmain.h"
#include "browser/guards.h"
#include "browser_support.h"
#include "engines/hotlist.h"
#include "support/hostile.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/settings.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using testsupport::pumpFor;
using testsupport::pumpUntil;
namespace fs = std::filesystem;

// Every folder a download could land in belongs to this test alone: set before main(), so
// GLib and WebKit never learn the real ones.
struct OwnFolders {
  OwnFolders() {
    char pattern[] = "/tmp/talvenor-hostile-XXXXXX";
    root = g_mkdtemp(pattern);
    for (const char* sub : {"/home/Downloads", "/config", "/cache", "/data", "/runtime"}) {
      g_mkdir_with_parents((root + sub).c_str(), 0700);
    }
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  }
  ~OwnFolders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Every file and folder under the home, data, config and runtime folders, with its size.
  // (The cache folder is left out: the media framework keeps its registry there.)
  std::map<std::string, std::uintmax_t> snapshot() const {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (const char* sub : {"/home", "/config", "/data", "/runtime"}) {
      for (auto it = fs::recursive_directory_iterator(root + sub, ec); it != fs::end(it);
           it.increment(ec)) {
        files[it->path().string()] = it->is_regular_file(ec) ? it->file_size(ec) : 0;
      }
    }
    return files;
  }
  std::string root;
};
const OwnFolders folders;

std::string differences(const std::map<std::string, std::uintmax_t>& before,
                        const std::map<std::string, std::uintmax_t>& after) {
  std::string out;
  for (const auto& [path, size] : after) {
    const auto was = before.find(path);
    if (was == before.end()) {
      out += "new: " + path + " (" + std::to_string(size) + " bytes)\n";
    } else if (was->second != size) {
      out += "changed: " + path + "\n";
    }
  }
  return out;
}

class HostileTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    Endpoints e = defaultEndpoints();
    e.HotListBase = server.base16();
    ASSERT_NO_FATAL_FAILURE(openWindow(e, Show::Yes));
    ASSERT_TRUE(browsertest::load(pane(), server.url("/ok.html")));
    // The compiled filters are written into the runtime folder once, at the start.
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 60s));
  }
  browser::WebBrowser& pane() { return form->Wb(); }
  std::string title() { return evaluate(pane(), "document.title").value_or("<no answer>"); }
  bool titleIs(const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    return pumpUntil([&] { return title() == wanted; }, timeout);
  }
  // The pane still opens a page and shows it.
  void expectOpens() {
    ASSERT_TRUE(browsertest::load(pane(), server.url("/ok.html")));
    EXPECT_NE(browsertest::visibleText(pane()).find("平安"), std::string::npos);
  }

  testsupport::HostileServer server;
};

// ---- downloads ------------------------------------------------------------------------------

struct DownloadCase {
  const char* name;
  const char* launcher;  // the page that starts the download
  const char* address;   // what is downloaded: named on stderr
};

class DownloadTest : public HostileTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, NothingIsWrittenAndTheAddressIsNamed) {
  const DownloadCase& c = GetParam();
  const auto before = folders.snapshot();
  testing::internal::CaptureStderr();
  pane().Navigate(server.url(c.launcher));
  // Long enough for a download left to run to write its file.
  const bool asked = pumpUntil(
      [&] {
        return std::string_view(c.address).starts_with("blob:") ||
               server.requestCount(c.address) > 0;
      },
      10s);
  pumpFor(3s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked) << "the page asked for " << c.address;
  EXPECT_EQ(differences(before, folders.snapshot()), "");
  const std::string named = std::string_view(c.address).starts_with("blob:")
                                ? std::string("blob:")
                                : ModPub::ToUtf8(server.url(c.address));
  EXPECT_NE(err.find(named), std::string::npos) << err;
  EXPECT_NE(err.find("download refused"), std::string::npos) << err;
  EXPECT_LT(server.bigFileSent(), testsupport::HostileServer::kBigFile / 8)
      << "the big file is not read to its end";
  expectOpens();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, DownloadTest,
    testing::Values(DownloadCase{"Attachment", "/go/attachment", "/attachment"},
                    DownloadCase{"BigFile", "/go/big", "/big.bin"},
                    DownloadCase{"ScriptedDownloadLink", "/go/a-download", "/notes.txt"},
                    DownloadCase{"TraversalName", "/go/traversal", "/traversal"},
                    DownloadCase{"BlobWithTraversalName", "/go/blob", "blob:"}),
    testsupport::ByName{});

// ---- memory ----------------------------------------------------------------------------------

// The web processes under this process (WebKit starts them inside a sandbox, further down).
std::vector<int> webProcesses() {
  std::map<int, std::vector<int>> children;
  std::map<int, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    names[std::stoi(pid)] = line.substr(open + 1, close - open - 1);
    children[std::atoi(line.c_str() + close + 4)].push_back(std::stoi(pid));
  }
  std::vector<int> found, todo{static_cast<int>(getpid())};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    for (int child : children[pid]) {
      if (names[child].rfind("WebKitWebProces", 0) == 0) found.push_back(child);
      todo.push_back(child);
    }
  }
  return found;
}

long residentMiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return 0;
}

constexpr std::uint32_t kTestLimitMiB = 400;

// The pane with a memory limit, set the way a user sets it: in the settings file.
class LimitedTest : public HostileTest {
 protected:
  explicit LimitedTest(std::uint32_t limitMiB) : limitMiB_(limitMiB) {}
  void SetUp() override {
    const std::string file = folders.root + "/memory.conf";
    std::ofstream(file) << "[Reading]\nMemoryLimitMiB=" << limitMiB_ << "\n";
    ModPub::settings::load({file});
    ModMain::ApplyReadingSettings();
    ASSERT_EQ(browser::memoryLimitMiB(), limitMiB_);
    HostileTest::SetUp();
  }
  void TearDown() override {
    HostileTest::TearDown();
    ModPub::settings::load({});
    ModMain::ApplyReadingSettings();
  }

 private:
  std::uint32_t limitMiB_;
};

class MemoryTest : public LimitedTest, public testing::WithParamInterface<const char*> {
 protected:
  MemoryTest() : LimitedTest(kTestLimitMiB) {}
};

TEST_P(MemoryTest, APagePastTheLimitIsStoppedAndSaidInTheWindow) {
  testing::internal::CaptureStderr();
  pane().Navigate(server.url(GetParam()));
  const bool said = pumpUntil([&] { return !recorder.messages.empty(); }, 90s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(said) << "the window says why the page went";
  EXPECT_EQ(recorder.texts(), std::vector<std::u16string>{u"页面占用内存过多，已停止。"});
  EXPECT_NE(err.find("went past the memory limit of 400 MiB"), std::string::npos) << err;
  for (int pid : webProcesses()) {
    EXPECT_LT(residentMiB(pid), static_cast<long>(kTestLimitMiB) * 3 / 2) << "web process " << pid;
  }
  expectOpens();
  EXPECT_EQ(recorder.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Hostile, MemoryTest, testing::Values("/alloc", "/flood"),
                         testsupport::Named({"AllocatingInALoop", "FloodingWebSockets"}));

// ---- a web process that dies -------------------------------------------------------------------

struct DeathCase {
  const char* name;
  void (*kill)(WebKitWebView*);
};

class DeathTest : public HostileTest, public testing::WithParamInterface<DeathCase> {};

TEST_P(DeathTest, SaidInTheWindowAndTheNextOpeningWorks) {
  form->PicBook().setVisible(true);  // an opening under way
  testing::internal::CaptureStderr();
  GetParam().kill(pane().Object());
  const bool said = pumpUntil([&] { return !recorder.messages.empty(); }, 20s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(said);
  EXPECT_EQ(recorder.texts(), std::vector<std::u16string>{u"页面意外终止，请重新打开。"});
  EXPECT_NE(err.find("ended unexpectedly"), std::string::npos) << err;
  EXPECT_FALSE(form->PicBook().isVisible());
  expectOpens();
}

INSTANTIATE_TEST_SUITE_P(Hostile, DeathTest,
                         testing::Values(DeathCase{"StoppedByTheEngine",
                                                   &webkit_web_view_terminate_web_process},
                                         DeathCase{"Killed",
                                                   [](WebKitWebView*) {
                                                     for (int pid : webProcesses())
                                                       ::kill(pid, SIGKILL);
                                                   }}),
                         testsupport::ByName{});

// ---- pages that would hold the pane ------------------------------------------------------------

TEST_F(HostileTest, DialogsAreAnsweredAtOnceWithoutBeingShown) {
  testing::internal::CaptureStderr();
  pane().Navigate(server.url("/dialogs"));
  const bool answered = titleIs("undefined,false,null");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answered) << "alert dismissed, confirm and prompt cancelled: " << title();
  for (const char* line : {"alert dismissed", "confirm cancelled", "prompt cancelled"}) {
    EXPECT_NE(err.find(std::string("/dialogs: script-dialog: ") + line), std::string::npos) << err;
  }

  // A page that asks again and again: it goes on, a few lines say so, another page opens.
  testing::internal::CaptureStderr();
  pane().Navigate(server.url("/dialog-loop"));
  const bool looping = pumpUntil([&] { return std::atoi(title().c_str()) > 20; }, 20s);
  expectOpens();
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(looping) << title();
  std::size_t lines = 0;
  for (std::size_t at = err.find("/dialog-loop: "); at != std::string::npos;
       at = err.find("/dialog-loop: ", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 2u) << err;
  EXPECT_LE(lines, 8u) << "a loop does not flood the terminal: " << err;
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(HostileTest, PrintingIsRefusedWithoutAWindow) {
  std::size_t before = 0;
  for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l)) ++before;
  testing::internal::CaptureStderr();
  pane().Navigate(server.url("/print"));
  const bool printed = pumpUntil([&] { return std::atoi(title().c_str()) >= 10; }, 20s);
  std::size_t after = 0;
  for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l)) ++after;
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(printed) << "print() returns at once: " << title();
  EXPECT_EQ(after, before) << "no print window";
  EXPECT_NE(err.find("/print: print refused"), std::string::npos) << err;
  expectOpens();
}

TEST_F(HostileTest, SignInFormsAndFileChoosersAreRefusedWithoutBeingShown) {
  const auto toplevels = [] {
    std::size_t n = 0;
    for (GList* l = gtk_window_list_toplevels(); l != nullptr; l = g_list_delete_link(l, l)) ++n;
    return n;
  };
  const std::size_t before = toplevels();
  testing::internal::CaptureStderr();
  // Without a password the server's own page of refusal shows, and nothing covers it.
  const bool loaded = browsertest::load(pane(), server.url("/sign-in"));
  const std::string text = browsertest::visibleText(pane());
  const bool opened = browsertest::load(pane(), server.url("/upload"));
  evaluate(pane(), "document.getElementById('f').click()");
  const bool cancelled = titleIs("cancelled");
  const std::size_t after = toplevels();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded);
  EXPECT_NE(text.find("需要登录"), std::string::npos) << text;
  EXPECT_NE(err.find("/sign-in: sign-in to 127.0.0.1 refused"), std::string::npos) << err;
  ASSERT_TRUE(opened);
  EXPECT_TRUE(cancelled) << "the page hears the choice cancelled: " << title();
  EXPECT_NE(err.find("/upload: file chooser refused"), std::string::npos) << err;
  EXPECT_EQ(after, before) << "no file chooser window";
  EXPECT_TRUE(recorder.messages.empty());
  expectOpens();
}

TEST_F(HostileTest, APageThatAsksBeforeItIsLeftIsLeft) {
  ASSERT_TRUE(browsertest::load(pane(), server.url("/leave")));
  // The engine asks a page only once the reader has acted on it.
  evaluate(pane(), "document.body.click()");
  testing::internal::CaptureStderr();
  const bool left = browsertest::load(pane(), server.url("/ok.html"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(left);
  EXPECT_NE(err.find("/leave: script-dialog: leave-page question answered: leave"),
            std::string::npos)
      << err;
  EXPECT_NE(browsertest::visibleText(pane()).find("平安"), std::string::npos);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(HostileTest, PermissionsFullScreenAndPointerLockAreRefused) {
  ASSERT_TRUE(browsertest::load(pane(), server.url("/permissions")));
  EXPECT_TRUE(titleIs("geo:refused1,notify:denied,query:denied")) << title();

  // Asked for from a script the engine runs as the reader's own gesture.
  ASSERT_TRUE(browsertest::load(pane(), server.url("/fullscreen")));
  evaluate(pane(), "document.body.click()");
  pumpFor(500ms);
  EXPECT_FALSE(gtk_window_is_fullscreen(form->window().gtk().gobj()));
  EXPECT_EQ(title().rfind("refused", 0), 0u) << title();

  ASSERT_TRUE(browsertest::load(pane(), server.url("/pointer-lock")));
  evaluate(pane(), "document.body.click()");
  EXPECT_TRUE(titleIs("refused")) << title();
}

// ---- the stop, and failed openings, said in the window
// -------------------------------------------

TEST_F(HostileTest, TheStopSaysWhetherThePageWasEverAskedFor) {
  struct Case {
    const char* name;
    const char* before;  // the page shown when the opening starts
    const char* opening;
    const char* stderrSays;
    const char16_t* windowSays;
    bool asked;
  };
  const Case cases[] = {
      {"SiteSilent", "/ok.html", "/silent", "did not answer in 3 s", u"没有响应，打开目录没有完成",
       true},
      {"PaneHeldByItsPage", "/busy", "/ok.html?again", "was never asked for",
       u"阅读区的页面没有响应", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    ASSERT_TRUE(browsertest::load(pane(), server.url(c.before)));
    pumpFor(500ms);
    pane().setCommitDeadline(3s);
    const int requests = server.requestCount(c.opening);
    testing::internal::CaptureStderr();
    pane().Navigate(server.url(c.opening));
    const bool said = pumpUntil([&] { return !recorder.messages.empty(); }, 20s);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(said);
    EXPECT_NE(err.find(c.stderrSays), std::string::npos) << err;
    EXPECT_NE(recorder.messages.front().text.find(c.windowSays), std::u16string::npos)
        << ModPub::ToUtf8(recorder.messages.front().text);
    EXPECT_EQ(server.requestCount(c.opening) > requests, c.asked);
    pane().setCommitDeadline(browser::WebBrowser::kCommitDeadline);
    expectOpens();
  }
}

TEST_F(HostileTest, AFailedOpeningIsSaidInTheWindow) {
  struct Case {
    const char* name;
    std::u16string url;
    const char16_t* windowSays;
  };
  const testsupport::IdlePort refusing(testsupport::IdlePort::Kind::Refusing);
  const Case cases[] = {
      {"NothingListens", refusing.base16() + u"/", u"无法连接到网站 127.0.0.1"},
      {"NotAPage", server.url("/big.bin"), u"给出的不是网页"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    form->PicBook().setVisible(true);
    pane().Navigate(c.url);
    ASSERT_TRUE(pumpUntil([&] { return !recorder.messages.empty(); }, 20s));
    EXPECT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(recorder.messages.front().text.find(c.windowSays), std::u16string::npos)
        << ModPub::ToUtf8(recorder.messages.front().text);
    EXPECT_EQ(recorder.messages.front().text.find(u'\n'), std::u16string::npos) << "one line";
    EXPECT_FALSE(form->PicBook().isVisible());
    expectOpens();
  }
  // A page's own navigation that fails is no opening of the reader's: stderr only.
  recorder.messages.clear();
  ASSERT_TRUE(browsertest::load(pane(), server.url("/go/big")));
  pumpFor(1s);
  EXPECT_TRUE(recorder.messages.empty());
}

// ---- a storm of pop-ups -----------------------------------------------------------------------

struct StormCase {
  const char* name;
  int popups;
  bool sweeping;                 // the sweep runs during the storm
  std::chrono::seconds keptAge;  // of the main window's top list when the storm comes
  int furtherPortalRequests;
};

// At the default memory limit: a storm must not take the web process past it.
class StormTest : public HostileTest, public testing::WithParamInterface<StormCase> {};

TEST_P(StormTest, OneClickCostsThePortalOneRequestAtMostAndEveryPopupIsSwept) {
  const StormCase& c = GetParam();
  ASSERT_EQ(server.requestCount(testsupport::HostileServer::kTopList), 1) << "the main window's";
  engines::AgeKeptHotList(c.keptAge);
  form->Timer1().setEnabled(c.sweeping);
  ASSERT_TRUE(browsertest::load(pane(), server.url("/storm?n=" + std::to_string(c.popups))));
  std::size_t most = 0;
  const auto watch = [&] {
    most = std::max(most, Form1::instances().size() - 1);
    return false;
  };
  // As the reader's own click; not waited for, so the windows are watched while they come.
  webkit_web_view_evaluate_javascript(pane().Object(), "document.body.click()", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  if (!c.sweeping) {
    ASSERT_TRUE(pumpUntil(
        [&] {
          watch();
          const auto all = Form1::instances();
          return all.size() == static_cast<std::size_t>(c.popups) + 1 &&
                 std::all_of(all.begin() + 1, all.end(), [](Form1* p) { return p->isLoaded(); }) &&
                 Form1::commandsRunning() == 0;
        },
        60s))
        << Form1::instances().size() - 1 << " pop-ups";
    for (Form1* p : Form1::instances()) {
      EXPECT_EQ(p->LV().count(), 15) << "each pop-up lists its own hot titles";
    }
    form->Timer1().setEnabled(true);
  } else {
    pumpUntil([&] { return watch() || most > 0; }, 30s);
  }
  // The page has asked for its last window, and every window it got is gone.
  EXPECT_TRUE(pumpUntil(
      [&] {
        return watch() || (Form1::popupCount() == 0 && form->ADnum() == 0 && title() == "stormed");
      },
      120s))
      << Form1::popupCount() << " pop-ups left";
  EXPECT_EQ(form->ADnum(), 0);
  EXPECT_EQ(tk::Window::all().size(), 1u) << "every pop-up swept";
  EXPECT_EQ(server.requestCount(testsupport::HostileServer::kTopList) - 1, c.furtherPortalRequests);
  EXPECT_GT(most, 0u);
  EXPECT_TRUE(recorder.messages.empty()) << "the page was not stopped";
  expectOpens();
}

INSTANTIATE_TEST_SUITE_P(Hostile, StormTest,
                         testing::Values(StormCase{"TwentyHeldFresh", 20, false, 0s, 0},
                                         StormCase{"TwentyHeldAfterAMinute", 20, false, 61s, 1},
                                         StormCase{"ThousandSwept", 1000, true, 61s, 1}),
                         testsupport::ByName{});

// One run of a page's scripts gets as many new windows as the bound allows and no more, with
// one line on stderr; its next run gets them again.
class NewWindowBoundTest : public HostileTest {};

TEST_F(NewWindowBoundTest, OneRunGetsTheBoundAndTheNextRunGetsItAgain) {
  constexpr int kBound = browser::WebBrowser::kNewWindowsPerRun;
  form->Timer1().setEnabled(false);
  ASSERT_TRUE(browsertest::load(pane(), server.url("/storm?n=" + std::to_string(kBound + 10))));
  const auto popups = [] { return static_cast<int>(Form1::instances().size()) - 1; };
  const std::string refused =
      "asked for more than " + std::to_string(kBound) + " new windows at once";
  for (int run = 1; run <= 2; ++run) {
    testing::internal::CaptureStderr();
    // A window is asked for and given while the script runs, so every one of this run's
    // windows exists once the click's script has returned.
    evaluate(pane(), "document.body.click()");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(popups(), run * kBound) << "run " << run;
    EXPECT_EQ(form->ADnum(), run * kBound);
    std::size_t lines = 0;
    for (std::size_t at = err.find(refused); at != std::string::npos;
         at = err.find(refused, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << "run " << run << ":\n" << err;
  }
  ASSERT_TRUE(pumpUntil(
      [&] {
        const auto all = Form1::instances();
        return std::all_of(all.begin() + 1, all.end(), [](Form1* p) { return p->isLoaded(); }) &&
               Form1::commandsRunning() == 0;
      },
      60s));
  form->Timer1().setEnabled(true);
  EXPECT_TRUE(pumpUntil([&] { return Form1::popupCount() == 0 && form->ADnum() == 0; }, 60s));
  EXPECT_EQ(tk::Window::all().size(), 1u) << "every pop-up swept";
  EXPECT_TRUE(recorder.messages.empty());
  expectOpens();
}

}  // namespace

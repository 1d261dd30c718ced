// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/modmain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>

#include "app/cli.h"
#include "app/form1.h"
#include "app/main_part.h"
#include "app/present.h"
#include "app/splash.h"
#include "app/toolkit.h"
#include "app/version.h"
#include "web/modpub.h"
#include "web/private_folder.h"
#include "web/settings.h"
#include "web/temporary_folder.h"

namespace ModMain {

namespace {

// Longest the start waits for the splash's first frame before it goes on without it.
constexpr std::chrono::milliseconds kSplashFrameWait{2000};

}  // namespace

InstanceLock::InstanceLock(const std::string& path) {
  if (path.empty()) {
    // Without a lock file there is no way to tell; let this copy run.
    std::cerr << "talvenor: no folder of this user's own for a lock file; not checking for "
                 "another copy\n";
    return;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::cerr << "talvenor: cannot open " << path << "; not checking for another copy\n";
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // Only a lock held elsewhere means another copy; a file system without locks tells nothing.
    refused_ = error == EWOULDBLOCK;
    if (!refused_) {
      std::cerr << "talvenor: cannot lock " << path << "; not checking for another copy\n";
    }
    return;
  }
  fd_ = fd;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::defaultPath() {
  // Every copy of the user finds the same folder whatever its XDG_RUNTIME_DIR says, as long
  // as /run/user/<uid> or the cache folder is there.
  const std::string folder = ModPub::privateFolder();
  return folder.empty() ? std::string() : folder + "/talvenor.lock";
}

void MainFormDeleter::operator()(Form1* form) const { mainPart().freeWindow(form); }

Started::Started() = default;
Started::~Started() = default;
Started::Started(Started&&) noexcept = default;
Started& Started::operator=(Started&&) noexcept = default;

Started Start(const std::string& lockPath, PaneWarmUp warmUp,
              const std::function<void()>& beforeMainWindow) {
  Started s;
  auto lock = std::make_unique<InstanceLock>(lockPath);
  if (lock->refused()) {
    // The running copy's window comes forward, then this one says why it does not start.
    AskRunningCopyToPresent();
    tk::showMessage(u"已经有一个工具在运行了！", MsgIcon::None, u"Talvenor");
    return s;
  }
  s.lock = std::move(lock);
  // The splash first, on screen before anything slower is made: the main window, its pane
  // and the hot list come behind it, so a slow or silent portal never keeps the screen empty.
  s.splash = std::make_unique<frmSplash>();
  s.splash->Load();
  s.splash->Show();
  s.splash->waitUntilOnScreen(kSplashFrameWait);
  s.bus = std::make_unique<BusName>(&PresentRunningWindow);
  if (beforeMainWindow) beforeMainWindow();
  s.splash->LoadMainWindow();
  s.main = s.splash->takeMainForm();
  // The pane's web process starts while the splash is on screen, so the first catalogue the
  // reader opens does not wait for it.
  if (warmUp == PaneWarmUp::DuringSplash) {
    mainPart().warmUpPane(*s.main, s.splash->window().gtk());
  }
  return s;
}

void PresentRunningWindow() {
  tk::Window* target = nullptr;
  if (Form1* main = mainPart().mainWindow(); main != nullptr && main->window().isVisible()) {
    target = &main->window();
  } else {
    for (tk::Window* w : tk::Window::all()) {
      if (w->isVisible()) {
        target = w;
        break;
      }
    }
  }
  if (target == nullptr) return;
  target->gtk().unminimize();
  target->gtk().present();
}

int Main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Before GTK starts: the X11 class and the Wayland app id are taken from the program name,
  // and docks tie the windows to the desktop entry of the same name.
  g_set_prgname(app::kAppId);
  g_set_application_name(app::kAppName);
  const app::CommandLine line = app::ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (line.action == app::CommandLine::Action::Exit) return line.exitStatus;
  ModPub::settings::load();
  ModPub::settings::applyEndpoints();
  if (line.action == app::CommandLine::Action::Check) {
    return mainPart().runCheck(line.checkTitle, line.json);
  }
  // Before the toolkit starts its threads: a filter compile cut short by the end of this run
  // leaves its file in a folder that the next start sweeps, not in the shared temporary one.
  ModPub::useOwnTemporaryFolder();
  if (!tk::initToolkit()) {
    std::cerr << "talvenor: cannot open a display\n";
    return 1;
  }
  // The user agent asks WebKit, and the reading settings reach the panes: both after the
  // splash is on screen and before the main window is made.
  Started s = Start(InstanceLock::defaultPath(), PaneWarmUp::DuringSplash,
                    [] { mainPart().applySettings(); });
  if (!s.lock) return 0;
  return Run(s);
}

int Main() {
  char program[] = "talvenor";
  char* argv[] = {program, nullptr};
  return Main(1, argv);
}

int Run(Started& started) {
  tk::RunUntil([] { return tk::Window::all().empty() && mainPart().commandsRunning() == 0; });
  // The name goes first: a start from now on is a start of its own.
  started.bus.reset();
  // Pop-up windows closed last are freed here, while the toolkit is still up.
  mainPart().freeClosedWindows();
  started.splash.reset();
  started.main.reset();
  // Let go of the lock now, not when the process has finished tearing down, so that a start
  // right after the close goes ahead.
  started.lock.reset();
  return 0;
}

}  // namespace ModMain

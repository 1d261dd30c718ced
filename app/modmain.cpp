#include "app/modmain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <glib.h>

#include <iostream>

#include "app/form1.h"
#include "app/splash.h"
#include "app/toolkit.h"

namespace ModMain {

InstanceLock::InstanceLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Without a lock file there is no way to tell; let this copy run.
    std::cerr << "talvenor: cannot open " << path << "; not checking for another copy\n";
    fd_ = -2;
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::defaultPath() {
  return std::string(g_get_user_runtime_dir()) + "/talvenor.lock";
}

Started::Started() = default;
Started::~Started() = default;
Started::Started(Started&&) noexcept = default;
Started& Started::operator=(Started&&) noexcept = default;

Started Start(const std::string& lockPath) {
  Started s;
  auto lock = std::make_unique<InstanceLock>(lockPath);
  if (!lock->held()) {
    tk::showMessage(u"已经有一个工具在运行了！", MsgIcon::None, u"Talvenor");
    return s;
  }
  s.lock = std::move(lock);
  s.splash = std::make_unique<frmSplash>();
  s.splash->Load();
  s.main = s.splash->takeMainForm();
  s.splash->Show();
  return s;
}

int Main() {
  if (!tk::initToolkit()) {
    std::cerr << "talvenor: cannot open a display\n";
    return 1;
  }
  Started s = Start();
  if (!s.lock) return 0;
  return Run(s);
}

int Run(Started& started) {
  tk::RunUntil([] { return tk::Window::all().empty() && Form1::commandsRunning() == 0; });
  // Pop-up windows closed last are freed here, while the toolkit is still up.
  Form1::freeClosedPopups();
  started.splash.reset();
  started.main.reset();
  return 0;
}

}  // namespace ModMain

#pragma once

// The start procedure: one copy per user, then the splash window, which loads the main
// window; the tool then runs on window events until its last window has closed.

#include <memory>
#include <string>

class frmSplash;
class Form1;

namespace ModMain {

// An advisory lock on a file in the user's runtime directory. The system releases it when
// the process ends, so a copy that crashed never blocks the next start.
class InstanceLock {
 public:
  // Takes the lock if no other copy holds it; check held() afterwards.
  explicit InstanceLock(const std::string& path = defaultPath());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return fd_ >= 0; }
  static std::string defaultPath();

 private:
  int fd_ = -1;
};

// What the start procedure leaves running: the lock, the splash window and the main window.
struct Started {
  std::unique_ptr<InstanceLock> lock;
  std::unique_ptr<frmSplash> splash;
  std::unique_ptr<Form1> main;
  Started();
  ~Started();
  Started(Started&&) noexcept;
  Started& operator=(Started&&) noexcept;
};

// Refuses a second copy (message, nothing created, empty result), else loads the splash
// window, which loads the main window, and only then shows the splash window.
Started Start(const std::string& lockPath = InstanceLock::defaultPath());

// Handles events until the last window has closed and no command is waiting for a page,
// then frees what is left. Returns the program's exit status.
int Run(Started& started);

// The program: Start(), then Run().
int Main();

}  // namespace ModMain

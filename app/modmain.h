// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The start procedure: one copy per user, then the splash window, behind which the main
// window loads; the tool then runs on window events until its last window has closed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/main_part.h"

class frmSplash;
class Form1;

namespace ModMain {

class BusName;

// An advisory lock on a file in the user's runtime directory. The system releases it when
// the process ends, so a copy that crashed never blocks the next start.
class InstanceLock {
 public:
  // Takes the lock if no other copy holds it. An empty path, or a file that cannot be
  // made, leaves the copy unchecked: it runs, and says so on stderr.
  explicit InstanceLock(const std::string& path = defaultPath());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // This copy holds the lock.
  bool held() const { return fd_ >= 0; }
  // Another copy holds it: this one must not run.
  bool refused() const { return refused_; }
  // The one place every copy of a user agrees on: talvenor.lock in the tool's private
  // folder (ModPub::privateFolder(): $XDG_RUNTIME_DIR/talvenor, /run/user/<uid>/talvenor,
  // the cache folder, the temporary folder, each checked to be the user's own); empty only
  // when no such folder can be had.
  static std::string defaultPath();

 private:
  int fd_ = -1;
  bool refused_ = false;
};

// What the start procedure leaves running: the lock, the splash window, the main window and
// the name on the session bus through which a second start brings the window forward.
struct Started {
  std::unique_ptr<InstanceLock> lock;
  std::unique_ptr<frmSplash> splash;
  MainForm main;
  std::unique_ptr<BusName> bus;
  Started();
  ~Started();
  Started(Started&&) noexcept;
  Started& operator=(Started&&) noexcept;
};

// Whether the reading pane's web process starts while the splash is on screen (the tool
// always asks for it; the start-up benchmark compares a start without).
enum class PaneWarmUp { DuringSplash, None };

// Refuses a second copy (it asks the running copy over the session bus to bring its window
// forward, then says so in a message; nothing created, empty result), else shows the splash
// window and waits for its first frame; then runs beforeMainWindow and loads the main window
// behind the splash, its hot list fetched from the event loop once Start has returned.
Started Start(const std::string& lockPath = InstanceLock::defaultPath(),
              PaneWarmUp warmUp = PaneWarmUp::DuringSplash,
              const std::function<void()>& beforeMainWindow = {});

// Handles events until the last window has closed and no command is waiting for a page,
// then frees what is left. Returns the program's exit status.
int Run(Started& started);

// The program: the command line (--help, --version, --check need no display), the settings
// file, the user agent, then Start() and Run().
int Main(int argc, char** argv);
int Main();

// Brings the tool's window forward, raised and unminimised: the main window once it is
// shown, else the splash.
void PresentRunningWindow();

// What every page fetch sends unless the settings say otherwise: "Talvenor/<version> "
// followed by the reading pane's own WebKit user agent.
std::string DefaultUserAgent();

// The settings as loaded, put to use: the User-Agent of every fetch and the [Reading] keys.
// At start, and after the settings window saved.
void ApplySettings();

// The User-Agent of every fetch: the settings' one, else DefaultUserAgent().
void SetUserAgentFromSettings();

// The settings file's [Reading] keys handed to the panes: ContentBlocking (default on),
// NightMode (default off) and MemoryLimitMiB (default: derived from the machine's memory;
// panes made afterwards get it).
void ApplyReadingSettings();

// The value of a [Reading] key as the panes have it now, in the file's words ("true", a
// script's word), or nullopt for a key the panes do not hold. Ctrl+Shift+N changes night
// mode for this run alone, so the settings window shows and saves this, not the file's.
std::optional<std::string> ReadingValueInUse(std::string_view group, std::string_view key);

}  // namespace ModMain

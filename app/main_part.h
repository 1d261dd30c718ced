// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the start needs of the rest of the program: the main window with its pane and its
// engines, the settings that reach the panes, the check. The program loads this part as a
// module once the splash is on screen, because binding WebKit's libraries takes longer than
// showing a window; whatever links talvenor_core has it linked in.

#include <memory>
#include <string>

namespace Gtk {
class Widget;
}
class Form1;

namespace ModMain {

struct MainPart {
  // A main window, hidden, its load sequence run; its hot list is fetched from the event loop.
  Form1* (*loadMainWindow)();
  void (*freeWindow)(Form1* form);
  Form1* (*mainWindow)();
  int (*commandsRunning)();
  // Frees the pop-ups and the settings window that have closed.
  void (*freeClosedWindows)();
  // The pane's web process starts once `shown` is on screen.
  void (*warmUpPane)(Form1& form, Gtk::Widget& shown);
  void (*applySettings)();
  // The user agent from the settings, then the check; returns the exit status.
  int (*runCheck)(const std::u16string& title, bool json);
};

// The part. In the program the first call loads it; when it cannot be loaded the program
// ends with a line on stderr.
const MainPart& mainPart();

struct MainFormDeleter {
  void operator()(Form1* form) const;
};
// A main window owned by the start: freed by the part that made it.
using MainForm = std::unique_ptr<Form1, MainFormDeleter>;

}  // namespace ModMain

// The part's table, looked up by name in the loaded module.
extern "C" const ModMain::MainPart* talvenor_main_part();

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The command line, read before the toolkit starts so that --help and --version need no
// display.

#include <ostream>
#include <string>

namespace app {

struct CommandLine {
  enum class Action {
    Run,    // no option: open the window as always
    Exit,   // --help, --version or bad usage: the text is printed, end with exitStatus
    Check,  // --check [TITLE] [--json]
  };
  Action action = Action::Run;
  int exitStatus = 0;
  std::u16string checkTitle;  // empty: the check picks its own title
  bool json = false;
};

// Parses argv (argv[0] is the program). --help and --version print to out; bad usage prints
// one line naming the fault and a hint to err, with exit status 2.
CommandLine ParseCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// What --help prints.
std::string UsageText();

}  // namespace app

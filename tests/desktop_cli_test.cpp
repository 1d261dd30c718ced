// SPDX-License-Identifier: GPL-3.0-or-later

// The command line: --help and --version answer without a display, bad usage is told in one
// line and exit status 2, and --check is routed with its title.

#include <gtest/gtest.h>

#include <sstream>

#include "app/cli.h"
#include "desktop_process.h"
#include "web/text.h"

namespace {

using desktoptest::runToEnd;
using Action = app::CommandLine::Action;

// No display at all: these must not need one.
const desktoptest::EnvChanges kNoDisplay = {{"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt}};

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(CommandLineProgram, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const auto run = runToEnd({option}, kNoDisplay);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstLine(run.out), "Usage: talvenor [OPTION]...");
    // What the tool does, its options, its settings file and its environment variables.
    for (const char* part :
         {"Chinese web novel", "--version", "--check[=TITLE]", "--json", "talvenor.conf",
          "/etc/xdg", "TALVENOR_SOSHU_BASE", "TALVENOR_SODU_SEARCH_BASE",
          "TALVENOR_SODU_CATALOGUE_LINK_PREFIX", "TALVENOR_HOTLIST_BASE", "TALVENOR_USER_AGENT",
          "[Network] UserAgent"}) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(run.err, "");
  }
  const auto version = runToEnd({"--version"}, kNoDisplay);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "talvenor 1.0.0\n");
  EXPECT_EQ(version.err, "");
}

// Each misuse: exit 2, nothing on stdout, one line naming it and the hint on stderr.
TEST(CommandLineProgram, BadUsageExitsTwoWithAHint) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the first line of stderr must mention
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},     {{"-x"}, "-x"}, {{"stray"}, "stray"}, {{"--json"}, "--json"},
      {{"--check", "a", "b"}, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto run = runToEnd(c.args, kNoDisplay);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    std::istringstream err(run.err);
    std::string line1, line2, rest;
    std::getline(err, line1);
    std::getline(err, line2);
    std::getline(err, rest, '\0');
    EXPECT_EQ(line1.rfind("talvenor: ", 0), 0u) << line1;
    EXPECT_NE(line1.find(c.named), std::string::npos) << line1;
    EXPECT_EQ(line2, "Try 'talvenor --help' for more information.");
    EXPECT_EQ(rest, "");
  }
}

// The parse itself: what reaches the check, and what stays a plain start.
TEST(CommandLineParse, RoutesCheckAndPlainStart) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::u16string title;
    bool json;
  };
  const Case cases[] = {
      {{}, Action::Run, u"", false},
      {{"--check"}, Action::Check, u"", false},
      {{"--check=剑客"}, Action::Check, u"剑客", false},
      {{"--check", "剑客"}, Action::Check, u"剑客", false},
      {{"--check", "--json"}, Action::Check, u"", true},
      {{"--json", "--check=之谜"}, Action::Check, u"之谜", true},
      {{"--check", "--", "--json"}, Action::Check, u"--json", false},
      {{"--version", "--check"}, Action::Exit, u"", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage{"talvenor"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const app::CommandLine line =
        app::ParseCommandLine(static_cast<int>(storage.size()), argv.data(), out, err);
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(ModPub::ToUtf8(line.checkTitle), ModPub::ToUtf8(c.title));
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str().empty(), c.action != Action::Exit);
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The content filters are compiled into a temporary file that WebKit renames into the store
// when it is whole. A run killed during a compile leaves that file in the tool's own folder,
// where the next start sweeps it, never in the shared temporary folder; a compile that ends
// leaves no temporary file at all. The program runs for real, with every folder in a tree of
// the test's own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "browser/filters.h"
#include "desktop_process.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::TempTree;
namespace fs = std::filesystem;

// Files of a compile in progress (or cut short) below root: named as WebKit names them, and
// outside the store, where only whole compiled lists are.
std::vector<std::string> compileFiles(const std::string& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename().string().rfind("ContentRuleList-", 0) == 0 &&
        path.parent_path().filename() != "filters" && it->is_regular_file(ec)) {
      found.push_back(path.string());
    }
  }
  return found;
}

std::size_t storedLists(const std::string& store) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(store, ec)) {
    if (entry.path().filename().string().rfind("ContentRuleList-shipped-", 0) == 0) ++n;
  }
  return n;
}

std::string environOf(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "<unset>";
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold spaces, so read after its closing bracket.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

TEST(CompileLeftovers, KilledDuringACompileLeavesNothingForTheNextStart) {
  TempTree home;
  desktoptest::HeaderServer server;
  auto env = desktoptest::homeIn(home);
  const std::string temporary = home / "tmp";
  fs::create_directories(temporary);
  env["TMPDIR"] = temporary;
  env["TALVENOR_HOTLIST_BASE"] = server.base();
  const std::string store = home / "run/talvenor/filters";

  // The first start compiles the shipped lists into an empty store; it is killed while one of
  // them is being written. A compile can end between the look and the kill: then try again,
  // the next list is compiled by the next start.
  std::vector<std::string> leftovers;
  for (int attempt = 0; attempt < 3 && leftovers.empty(); ++attempt) {
    desktoptest::Running first(env);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !compileFiles(home.path()).empty(); }, 60s))
        << "no compile seen";
    ::kill(first.pid(), SIGKILL);
    ASSERT_TRUE(first.waitForExit(10s));
    leftovers = compileFiles(home.path());
  }
  ASSERT_FALSE(leftovers.empty()) << "every compile ended before the kill";
  EXPECT_TRUE(compileFiles(temporary).empty())
      << "a compile cut short left its file in the shared temporary folder: "
      << testing::PrintToString(compileFiles(temporary));

  // The next start sweeps what the killed one left, and compiles every list to its end.
  desktoptest::Running next(env);
  EXPECT_TRUE(testsupport::pumpUntil(
      [&] {
        for (const std::string& file : leftovers) {
          if (fs::exists(file)) return false;
        }
        return true;
      },
      30s))
      << "still there after the next start: " << testing::PrintToString(leftovers);
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] { return storedLists(store) == browser::shippedRuleLists().size(); }, 120s))
      << storedLists(store) << " lists compiled";
  EXPECT_EQ(compileFiles(home.path()), std::vector<std::string>{})
      << "temporary files remain once every list is compiled";
  EXPECT_TRUE(fs::is_empty(temporary)) << "the shared temporary folder was written";

  // The tool's own temporary folder is its process's alone: what it starts gets the user's.
  const std::vector<pid_t> children = childrenOf(next.pid());
  ASSERT_FALSE(children.empty()) << "the pane's processes are not children of the tool";
  for (pid_t child : children) {
    EXPECT_EQ(environOf(child, "TMPDIR"), temporary) << "process " << child;
  }
}

}  // namespace

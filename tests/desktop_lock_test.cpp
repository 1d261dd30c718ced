// SPDX-License-Identifier: GPL-3.0-or-later

// One copy per user: a lock that cannot be made lets the copy run, and every copy of a user
// finds the lock at the same place whatever its XDG_RUNTIME_DIR says. The lock and the
// compiled filters stay in a folder of the user's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "desktop_process.h"
#include "sample_sites/sample_sites.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::TempTree;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// In this process: a path where no lock file can be made is no reason to refuse.
TEST(InstanceLockPlace, NoLockFileStillStarts) {
  ASSERT_TRUE(tk::initToolkit());
  sample::SampleSites sites{0};
  testsupport::MessageRecorder recorder;
  setEndpoints(sites.endpoints());
  for (const std::string& path :
       {std::string("/nonexistent-talvenor/talvenor.lock"), std::string()}) {
    SCOPED_TRACE(path);
    ModMain::InstanceLock probe(path);
    EXPECT_FALSE(probe.held());
    EXPECT_FALSE(probe.refused());
    ModMain::Started started = ModMain::Start(path);
    ASSERT_TRUE(started.splash && started.main) << "the copy runs unchecked";
    EXPECT_TRUE(started.splash->window().isVisible());
    EXPECT_TRUE(recorder.messages.empty());
  }
  testsupport::pumpFor(50ms);
  setEndpoints(defaultEndpoints());
}

// The program itself, with the runtime folder missing or prepared by someone else: where its
// lock goes, and what it says. There is always a lock.
TEST(InstanceLockPlace, MissingRuntimeFolderStartsTheTool) {
  struct Case {
    const char* name;
    bool cacheUsable;
    bool preparedRuntime;       // the runtime folder exists, its talvenor open to all
    std::string lockBelowHome;  // where the lock file must be
    std::size_t refusals;       // "not using" lines on stderr
  };
  const std::string runUser = "/run/user/" + std::to_string(::getuid());
  if (std::filesystem::is_directory(runUser)) {
    GTEST_SKIP() << runUser << " exists: a missing XDG_RUNTIME_DIR falls back to it";
  }
  const std::string temporaryLock = "tmp/talvenor-" + std::to_string(::getuid()) + "/talvenor.lock";
  const Case cases[] = {
      {"CacheFolder", true, false, "cache/talvenor/talvenor.lock", 0},
      {"TemporaryFolder", false, false, temporaryLock, 1},
      {"PreparedRuntimeFolder", true, true, "cache/talvenor/talvenor.lock", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree home;
    desktoptest::HeaderServer server;
    auto env = desktoptest::homeIn(home);
    env["XDG_RUNTIME_DIR"] = home / "no-such-folder";
    if (c.preparedRuntime) {
      std::filesystem::create_directories(home / "run/talvenor");
      std::filesystem::permissions(home / "run/talvenor", std::filesystem::perms::all);
      env["XDG_RUNTIME_DIR"] = home / "run";
    }
    env["TMPDIR"] = home / "tmp";
    std::filesystem::create_directories(home / "tmp");
    env["TALVENOR_HOTLIST_BASE"] = server.base();
    if (!c.cacheUsable) {
      // A file where the cache folder would be: no folder can be made below it.
      home.write("plain-file", "");
      env["XDG_CACHE_HOME"] = home / "plain-file/cache";
    }
    const std::string errFile = home / "stderr";
    desktoptest::Running tool(env, {}, errFile);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s))
        << "no splash: " << readAll(errFile);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return server.requests.size() == 1; }, 30s))
        << "the hot list was fetched: the copy started";
    EXPECT_TRUE(std::filesystem::exists(home / c.lockBelowHome)) << readAll(errFile);
    const std::string err = readAll(errFile);
    EXPECT_EQ(count(err, "not checking for another copy"), 0u) << err;
    EXPECT_EQ(count(err, "talvenor: not using "), c.refusals) << err;
    // Nothing of the tool's is left in the folder it refused.
    if (c.preparedRuntime) {
      EXPECT_TRUE(std::filesystem::is_empty(home / "run/talvenor"));
    }
  }
}

// Two copies of one user, one started without XDG_RUNTIME_DIR and one with: the second is
// refused (its message box, and no fetch of its own).
TEST(InstanceLockPlace, OneCopyWhateverTheRuntimeVariable) {
  struct Case {
    const char* name;
    std::optional<std::string> first, second;  // XDG_RUNTIME_DIR of each; nullopt: unset
  };
  std::vector<Case> cases = {{"UnsetThenMissing", std::nullopt, "/nonexistent-talvenor-run"}};
  const std::string runUser = "/run/user/" + std::to_string(::getuid());
  if (::access(runUser.c_str(), W_OK) == 0) {
    cases.push_back({"SessionFolderThenUnset", runUser, std::nullopt});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree home;
    desktoptest::HeaderServer server;
    auto env = desktoptest::homeIn(home);
    env["TALVENOR_HOTLIST_BASE"] = server.base();
    env["XDG_RUNTIME_DIR"] = c.first;
    desktoptest::Running first(env);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return first.showsAWindow(); }, 30s));
    // The hot list comes behind the splash.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.requests.size() == 1; }, 30s));
    env["XDG_RUNTIME_DIR"] = c.second;
    desktoptest::Running second(env);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return second.showsAWindow(); }, 30s))
        << "the second copy shows its message";
    testsupport::pumpFor(300ms);
    EXPECT_EQ(server.requests.size(), 1u) << "the second copy loaded no window";
    EXPECT_FALSE(second.exited()) << "it waits on its message box";
  }
}

// Without XDG_RUNTIME_DIR the compiled filters go to the tool's own folder, never into a folder
// that another user made beforehand under the temporary folder, by the name the tool would
// take there, holding a list named like the shipped one.
TEST(InstanceLockPlace, FiltersNeverInAFolderPreparedByOthers) {
  const std::string runUser = "/run/user/" + std::to_string(::getuid());
  if (std::filesystem::is_directory(runUser)) {
    GTEST_SKIP() << runUser << " exists: a missing XDG_RUNTIME_DIR falls back to it";
  }
  TempTree home;
  desktoptest::HeaderServer server;
  auto env = desktoptest::homeIn(home);
  env["XDG_RUNTIME_DIR"] = std::nullopt;
  env["TMPDIR"] = home / "tmp";
  env["TALVENOR_HOTLIST_BASE"] = server.base();
  const std::string prepared = home / ("tmp/talvenor-" + std::to_string(::getuid()));
  const std::string planted = home.write(
      "tmp/talvenor-" + std::to_string(::getuid()) + "/filters/ContentRuleList-shipped", "x");
  for (const std::string& folder : {prepared, prepared + "/filters"}) {
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    // Root can hand the folders to another user, as that user would have made them.
    if (::getuid() == 0) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
  }
  const std::string errFile = home / "stderr";
  desktoptest::Running tool(env, {}, errFile);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s)) << readAll(errFile);
  const std::string own = home / "cache/talvenor/filters";
  EXPECT_TRUE(testsupport::pumpUntil(
      [&] { return std::filesystem::is_directory(own) && !std::filesystem::is_empty(own); }, 30s))
      << "no compiled filters in " << own << ": " << readAll(errFile);
  std::vector<std::string> there;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prepared)) {
    there.push_back(entry.path().string());
  }
  EXPECT_EQ(there, (std::vector<std::string>{prepared + "/filters", planted}))
      << "the tool wrote into the prepared folder";
  EXPECT_TRUE(std::filesystem::exists(home / "cache/talvenor/talvenor.lock"));
}

}  // namespace

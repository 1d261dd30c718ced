// SPDX-License-Identifier: GPL-3.0-or-later

// The process's own temporary folder below the private folder: the sweep takes only what a
// process that has ended left, and the process's temporary files go to its own folder while
// the environment, which child processes get, keeps the user's.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/names.h"
#include "web/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Not g_dir_make_tmp(): asking GLib for the temporary folder would fix its answer for the
// process before the test below moves it.
class Tree {
 public:
  Tree() {
    std::string pattern = ModPub::environmentTemporaryFolder() + "/talvenor-tmp-test-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
    fs::permissions(root_, fs::perms::owner_all);
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  std::string path() const { return root_.string(); }
  std::string operator/(const std::string& relative) const { return (root_ / relative).string(); }
  void file(const std::string& relative) const {
    fs::create_directories(fs::path(*this / relative).parent_path());
    std::ofstream(*this / relative) << "x";
  }

 private:
  fs::path root_;
};

// A lock held as a running process holds its own.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

struct SweepCase {
  const char* name;
  // Prepares root/entry (and anything outside root below the tree's "outside").
  std::function<void(const Tree&, const std::string& entry)> prepare;
  bool lockHeld;  // entry/lock held as its process holds it while it runs
  bool swept;
};

class SweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(SweepTest, TakesOnlyWhatAnEndedProcessLeft) {
  const SweepCase& c = GetParam();
  Tree tree;
  const std::string root = tree / "tmp";
  fs::create_directories(root);
  const std::string entry = root + "/entry";
  c.prepare(tree, entry);
  std::unique_ptr<HeldLock> held;
  if (c.lockHeld) held = std::make_unique<HeldLock>(entry + "/lock");

  EXPECT_EQ(ModPub::sweepTemporaryFolders(root), c.swept ? 1 : 0);
  EXPECT_EQ(fs::exists(fs::symlink_status(entry)), !c.swept);
  // Nothing outside the swept folder goes with it.
  EXPECT_TRUE(fs::exists(tree / "outside/keep")) << "a file outside was removed";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SweepTest,
    testing::Values(
        SweepCase{"EndedProcess",
                  [](const Tree& t, const std::string& e) {
                    t.file("outside/keep");
                    t.file("tmp/entry/lock");
                    t.file("tmp/entry/ContentRuleList-a1b2c3");
                    fs::create_directories(e + "/deeper");
                    t.file("tmp/entry/deeper/file");
                  },
                  false, true},
        SweepCase{"RunningProcess",
                  [](const Tree& t, const std::string&) {
                    t.file("outside/keep");
                    t.file("tmp/entry/ContentRuleList-a1b2c3");
                  },
                  true, false},
        // Made a moment ago by a process that has not locked it yet, or never will.
        SweepCase{"EmptyWithoutLock",
                  [](const Tree& t, const std::string& e) {
                    t.file("outside/keep");
                    fs::create_directories(e);
                  },
                  false, true},
        SweepCase{"FilesWithoutLock",
                  [](const Tree& t, const std::string&) {
                    t.file("outside/keep");
                    t.file("tmp/entry/ContentRuleList-a1b2c3");
                  },
                  false, false},
        // A link to a folder that looks ended: neither the link's target nor what it holds.
        SweepCase{"LinkToAnEndedFolder",
                  [](const Tree& t, const std::string& e) {
                    t.file("outside/keep");
                    t.file("outside/lock");
                    fs::create_directory_symlink(t / "outside", e);
                  },
                  false, false},
        SweepCase{"PlainFile",
                  [](const Tree& t, const std::string&) {
                    t.file("outside/keep");
                    t.file("tmp/entry");
                  },
                  false, false}),
    testsupport::ByName{});

// The process's temporary files go to its own folder below parent/tmp, which replaces what an
// ended process left there and is kept from the next sweep while the process lives; the
// environment keeps the user's TMPDIR.
TEST(OwnTemporaryFolder, TakesTheProcessTemporaryFilesAndLeavesTheEnvironment) {
  Tree tree;
  tree.file("tmp/ended/lock");
  tree.file("tmp/ended/ContentRuleList-a1b2c3");
  const char* before = std::getenv("TMPDIR");
  const std::string userTemporary = before != nullptr ? before : "<unset>";

  const std::string own = ModPub::useOwnTemporaryFolder(tree.path());
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(fs::path(own).parent_path(), fs::path(tree / "tmp"));
  EXPECT_FALSE(fs::exists(tree / "tmp/ended")) << "an ended process's folder stays";
  EXPECT_EQ(g_get_tmp_dir(), own);
  const char* after = std::getenv("TMPDIR");
  EXPECT_EQ(after != nullptr ? after : "<unset>", userTemporary);

  gchar* path = nullptr;
  const int fd = g_file_open_tmp("ContentRuleList-XXXXXX", &path, nullptr);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(own));
  g_free(path);
  EXPECT_EQ(ModPub::sweepTemporaryFolders(tree / "tmp"), 0) << "a living process's folder went";
  EXPECT_TRUE(fs::exists(own));
}

}  // namespace

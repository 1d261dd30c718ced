// SPDX-License-Identifier: GPL-3.0-or-later

// The tool's private folder, chosen among places prepared in a temporary tree the way another
// local user could prepare them: each refused place gets a line on stderr and the next is
// taken, and the folder chosen is always a real folder of this user's that nobody else may
// write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/names.h"
#include "web/private_folder.h"

namespace {

namespace fs = std::filesystem;

// The user id that owns nothing of ours; only root can give a folder to it.
constexpr uid_t kOtherUser = 65534;

class Tree {
 public:
  Tree() {
    char pattern[] = "/tmp/talvenor-private-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string operator/(const std::string& relative) const { return (root_ / relative).string(); }
  void folder(const std::string& relative, mode_t mode) const {
    fs::create_directories(root_ / relative);
    ::chmod((*this / relative).c_str(), mode);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Places as the tool orders them, all inside the tree: a runtime folder, the session's runtime
// folder, the cache folder (made when missing) and a temporary folder shared by all.
ModPub::PrivateFolderPlaces placesIn(const Tree& t) {
  return {
      {{t / "run/talvenor", false}, {t / "session/talvenor", false}, {t / "cache/talvenor", true}},
      t / "tmp"};
}

std::string uid() { return std::to_string(::getuid()); }

struct PlaceCase {
  const char* name;
  std::function<void(const Tree&)> prepare;
  std::string chosen;   // relative to the tree; a trailing "*" stands for mkdtemp's letters
  std::string refusal;  // in the stderr line, "" when nothing is refused
  bool needsRoot = false;
};

// Every place but the temporary folder out of use: no runtime folders, and a file where the
// cache folder's parent would be.
void onlyTheTemporaryFolder(const Tree& t) {
  std::ofstream(t / "cache");
  t.folder("tmp", 01777);
}

const PlaceCase kCases[] = {
    {"RuntimeFolder", [](const Tree& t) { t.folder("run", 0700); }, "run/talvenor", ""},
    {"RuntimeFolderKeptFromBefore",
     [](const Tree& t) {
       t.folder("run", 0700);
       t.folder("run/talvenor", 0700);
     },
     "run/talvenor", ""},
    {"NoRuntimeFolderTheSessionOne", [](const Tree& t) { t.folder("session", 0700); },
     "session/talvenor", ""},
    {"NoRuntimeFoldersTheCache", [](const Tree&) {}, "cache/talvenor", ""},
    {"WritableByOthers",
     [](const Tree& t) {
       t.folder("run", 0700);
       t.folder("run/talvenor", 0777);
     },
     "cache/talvenor", "can be written by other users (mode 777)"},
    {"WritableByTheGroup",
     [](const Tree& t) {
       t.folder("run", 0700);
       t.folder("run/talvenor", 0770);
     },
     "cache/talvenor", "can be written by other users (mode 770)"},
    {"SymbolicLinkToAFolderOfOurs",
     [](const Tree& t) {
       t.folder("run", 0700);
       t.folder("elsewhere", 0700);
       fs::create_directory_symlink(t / "elsewhere", t / "run/talvenor");
     },
     "cache/talvenor", "is a symbolic link"},
    {"AFileInItsPlace",
     [](const Tree& t) {
       t.folder("run", 0700);
       std::ofstream(t / "run/talvenor");
     },
     "cache/talvenor", "is not a folder"},
    {"InAFolderOthersCanChange", [](const Tree& t) { t.folder("run", 0777); }, "cache/talvenor",
     "which can be changed by other users (mode 777)"},
    {"OwnedByAnotherUser",
     [](const Tree& t) {
       t.folder("run", 0700);
       t.folder("run/talvenor", 0700);
       ASSERT_EQ(::chown((t / "run/talvenor").c_str(), kOtherUser, kOtherUser), 0);
     },
     "cache/talvenor", "belongs to user 65534", true},
    {"TemporaryFolderWhenNothingElse", onlyTheTemporaryFolder, "tmp/talvenor-" + uid(),
     "cannot be made below"},
    {"TemporaryNamePreparedWritable",
     [](const Tree& t) {
       onlyTheTemporaryFolder(t);
       t.folder("tmp/talvenor-" + uid(), 0777);
     },
     "tmp/talvenor-" + uid() + "-*", "can be written by other users (mode 777)"},
    {"TemporaryNamePreparedAsALink",
     [](const Tree& t) {
       onlyTheTemporaryFolder(t);
       t.folder("elsewhere", 0700);
       fs::create_directory_symlink(t / "elsewhere", t / ("tmp/talvenor-" + uid()));
     },
     "tmp/talvenor-" + uid() + "-*", "is a symbolic link"},
    {"TemporaryNamePreparedByAnotherUser",
     [](const Tree& t) {
       onlyTheTemporaryFolder(t);
       t.folder("tmp/talvenor-" + uid(), 0700);
       ASSERT_EQ(::chown((t / ("tmp/talvenor-" + uid())).c_str(), kOtherUser, kOtherUser), 0);
     },
     "tmp/talvenor-" + uid() + "-*", "belongs to user 65534", true},
};

class PrivateFolderTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PrivateFolderTest, ChoosesAFolderOfTheUsersOwn) {
  const PlaceCase& c = GetParam();
  if (c.needsRoot && ::getuid() != 0) GTEST_SKIP() << "only root can give a folder away";
  Tree tree;
  ASSERT_NO_FATAL_FAILURE(c.prepare(tree));
  testing::internal::CaptureStderr();
  const std::string chosen = ModPub::privateFolder(placesIn(tree));
  const std::string err = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(chosen.empty()) << err;
  const std::string relative = fs::path(chosen).lexically_relative(tree.root()).string();
  if (c.chosen.ends_with("*")) {
    const std::string stem = c.chosen.substr(0, c.chosen.size() - 1);
    EXPECT_TRUE(relative.starts_with(stem) && relative.size() == stem.size() + 6) << relative;
  } else {
    EXPECT_EQ(relative, c.chosen);
  }
  // Whatever was chosen is the user's own, closed to others.
  EXPECT_EQ(ModPub::privateFolderProblem(chosen), "");
  struct stat st {};
  ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
  if (c.refusal.empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find("talvenor: not using "), std::string::npos) << err;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, PrivateFolderTest, ::testing::ValuesIn(kCases),
                         testsupport::ByName{});

// A folder below the private one is checked the same way: a symbolic link put there is
// refused, never followed.
TEST(PrivateFolder, SubfolderIsCheckedToo) {
  Tree tree;
  tree.folder("run", 0700);
  const std::string folder = ModPub::privateFolder(placesIn(tree));
  ASSERT_EQ(folder, tree / "run/talvenor");
  EXPECT_EQ(ModPub::privateSubfolder(folder, "filters"), folder + "/filters");
  tree.folder("elsewhere", 0700);
  fs::create_directory_symlink(tree / "elsewhere", folder + "/linked");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ModPub::privateSubfolder(folder, "linked"), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is a symbolic link"), std::string::npos);
  EXPECT_EQ(ModPub::privateSubfolder("", "filters"), "");
}

// The places of a run without XDG_RUNTIME_DIR still end in a folder: the one-copy check
// always has a lock.
TEST(PrivateFolder, DefaultPlacesWithoutARuntimeVariable) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = saved != nullptr ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  const ModPub::PrivateFolderPlaces places = ModPub::defaultPrivateFolderPlaces();
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  ASSERT_EQ(places.folders.size(), 2u);
  EXPECT_EQ(places.folders[0].path, "/run/user/" + uid() + "/talvenor");
  EXPECT_FALSE(places.folders[0].makeParents);
  EXPECT_TRUE(places.folders[1].makeParents);  // the cache folder
  EXPECT_FALSE(places.temporary.empty());
}

}  // namespace

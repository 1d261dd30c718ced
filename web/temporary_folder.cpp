// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/temporary_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "web/private_folder.h"

namespace ModPub {
namespace {

// Held, locked, by the process that owns the folder; free once it has ended.
constexpr char kLockName[] = "/lock";

struct Own {
  std::string folder;
  pid_t owner = 0;
  int lock = -1;  // kept open for the life of the process
};

Own& own() {
  static Own o;
  return o;
}

void removeOwnFolder() {
  // A forked child that exits is not the owner.
  if (own().owner != ::getpid() || own().folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(own().folder, ignored);
}

// A fresh folder below root with its lock taken, or empty.
std::string makeLockedFolder(const std::string& root, int& fd) {
  // A sweep in another process may take the folder away between the steps: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string folder = root + "/XXXXXX";
    if (g_mkdtemp_full(folder.data(), 0700) == nullptr) return {};
    const std::string lock = folder + kLockName;
    fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // swept while still empty
      ::rmdir(folder.c_str());
      return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      if (error == EWOULDBLOCK) continue;  // a sweep holds it and is removing the folder
      // A file system without locks: a leftover could never be told from a folder in use.
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      return {};
    }
    // A sweep that took the lock first has removed the file it locked: ours is then no
    // longer the folder's.
    struct stat held {};
    struct stat there {};
    if (::fstat(fd, &held) == 0 && ::lstat(lock.c_str(), &there) == 0 &&
        held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
      return folder;
    }
    ::close(fd);
    fd = -1;
  }
  return {};
}

}  // namespace

std::string environmentTemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

int sweepTemporaryFolders(const std::string& root) {
  std::vector<std::string> names;
  if (GDir* dir = g_dir_open(root.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
    g_dir_close(dir);
  }
  int removed = 0;
  for (const std::string& name : names) {
    const std::string folder = root + "/" + name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const int fd = ::open((folder + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Made a moment ago and not locked yet, or its process ended right then. Only an empty
      // one goes, and its maker then makes another.
      if (errno == ENOENT && ::rmdir(folder.c_str()) == 0) ++removed;
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

std::string useOwnTemporaryFolder(const std::string& parent) {
  static bool done = false;
  if (done) return own().folder;
  done = true;
  const std::string root = privateSubfolder(parent, "tmp");
  if (root.empty()) return {};
  sweepTemporaryFolders(root);
  int fd = -1;
  const std::string folder = makeLockedFolder(root, fd);
  if (folder.empty()) return {};
  // GLib reads TMPDIR once, at the first question, and keeps the answer; the environment
  // gets its own value back at once, for the processes started from here.
  const char* was = std::getenv("TMPDIR");
  const std::optional<std::string> saved =
      was != nullptr ? std::optional<std::string>(was) : std::nullopt;
  g_setenv("TMPDIR", folder.c_str(), TRUE);
  const bool taken = folder == g_get_tmp_dir();
  if (saved) {
    g_setenv("TMPDIR", saved->c_str(), TRUE);
  } else {
    g_unsetenv("TMPDIR");
  }
  if (!taken) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ::close(fd);
    return {};
  }
  own() = {folder, ::getpid(), fd};
  std::atexit(&removeOwnFolder);
  return folder;
}

std::string useOwnTemporaryFolder() { return useOwnTemporaryFolder(privateFolder()); }

}  // namespace ModPub

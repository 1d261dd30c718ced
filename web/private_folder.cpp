// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "web/temporary_folder.h"

namespace ModPub {
namespace {

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

std::string parentOf(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string parent = dir;
  g_free(dir);
  return parent;
}

// A folder that others could rename or replace the private folder in: one that another user
// (root aside) owns, or that others may write without the sticky bit that stops them.
std::string parentProblem(const std::string& parent) {
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0) return std::string("cannot be read: ") + g_strerror(errno);
  if (st.st_uid != ::getuid() && st.st_uid != 0) {
    return "belongs to user " + std::to_string(st.st_uid);
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return "can be changed by other users (mode " + octal(st.st_mode) + ")";
  }
  return {};
}

void refuse(const std::string& path, const std::string& why) {
  std::cerr << "talvenor: not using " << path << ": it " << why << '\n';
}

// path made when missing and checked; refusals are said on stderr.
bool usable(const std::string& path) {
  const std::string parent = parentOf(path);
  if (const std::string why = parentProblem(parent); !why.empty()) {
    refuse(path, "is in " + parent + ", which " + why);
    return false;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    refuse(path, std::string("cannot be made: ") + g_strerror(errno));
    return false;
  }
  if (const std::string why = privateFolderProblem(path); !why.empty()) {
    refuse(path, why);
    return false;
  }
  return true;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string privateFolderProblem(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + g_strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::getuid()) return "belongs to user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "can be written by other users (mode " + octal(st.st_mode) + ")";
  }
  if (::access(path.c_str(), W_OK | X_OK) != 0) return "cannot be written";
  return {};
}

PrivateFolderPlaces defaultPrivateFolderPlaces() {
  PrivateFolderPlaces places;
  auto add = [&places](std::string folder, bool makeParents) {
    for (const auto& known : places.folders) {
      if (known.path == folder) return;
    }
    places.folders.push_back({std::move(folder), makeParents});
  };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    add(std::string(runtime) + "/talvenor", false);
  }
  add("/run/user/" + std::to_string(::getuid()) + "/talvenor", false);
  // The cache folder is made when missing, as every program of the user makes it.
  add(std::string(g_get_user_cache_dir()) + "/talvenor", true);
  // Not g_get_tmp_dir(): its first answer is kept, and the process moves it into this folder.
  places.temporary = environmentTemporaryFolder();
  return places;
}

std::string privateFolder(const PrivateFolderPlaces& places) {
  for (const auto& [folder, makeParents] : places.folders) {
    const std::string parent = parentOf(folder);
    if (!isFolder(parent)) {
      // A runtime folder that does not exist is no refusal: it is not there.
      if (!makeParents) continue;
      if (g_mkdir_with_parents(parent.c_str(), 0700) != 0) {
        refuse(folder, "cannot be made below " + parent + ": " + g_strerror(errno));
        continue;
      }
    }
    if (usable(folder)) return folder;
  }
  if (places.temporary.empty()) return {};
  // The temporary folder is shared: the name is known to every user, so it must have been
  // made by this user, and when it was not, a fresh folder that only this user can enter.
  const std::string known = places.temporary + "/talvenor-" + std::to_string(::getuid());
  if (usable(known)) return known;
  std::string pattern = known + "-XXXXXX";
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    refuse(pattern, std::string("cannot be made: ") + g_strerror(errno));
    return {};
  }
  if (const std::string why = privateFolderProblem(pattern); !why.empty()) {
    refuse(pattern, why);
    return {};
  }
  return pattern;
}

std::string privateFolder() {
  static const std::string folder = privateFolder(defaultPrivateFolderPlaces());
  return folder;
}

std::string privateSubfolder(const std::string& parent, const std::string& name) {
  if (parent.empty()) return {};
  const std::string path = parent + "/" + name;
  return usable(path) ? path : std::string();
}

}  // namespace ModPub

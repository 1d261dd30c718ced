// SPDX-License-Identifier: GPL-3.0-or-later

// The program's own way to the part: a module beside the program (the build tree) or in the
// folder it is installed to, opened at the first call.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/main_part.h"

namespace ModMain {

namespace {

constexpr char kModuleName[] = "talvenor-main.so";

std::string modulePath() {
  char self[PATH_MAX] = "";
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    // The build tree: beside the program.
    const std::filesystem::path beside = std::filesystem::path(self).parent_path() / kModuleName;
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside.string();
  }
  // Installed: bin/talvenor and the module's folder of libraries under the same prefix.
  return (std::filesystem::path(self).parent_path() / TALVENOR_MODULE_FROM_BINDIR / kModuleName)
      .lexically_normal()
      .string();
}

const MainPart& load() {
  const std::string path = modulePath();
  // Bound at once: a missing symbol is said here, not later in the middle of a command.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* error = nullptr;
  if (module == nullptr) {
    error = ::dlerror();
  } else if (auto* table =
                 reinterpret_cast<const MainPart* (*)()>(::dlsym(module, "talvenor_main_part"))) {
    return *table();
  } else {
    error = ::dlerror();
  }
  std::cerr << "talvenor: cannot load " << path << ": " << (error != nullptr ? error : "?") << "\n";
  std::_Exit(1);
}

}  // namespace

const MainPart& mainPart() {
  static const MainPart& part = load();
  return part;
}

}  // namespace ModMain

// SPDX-License-Identifier: GPL-3.0-or-later

// Memory of this process and of the processes under it, as the kernel reports it in /proc:
// the memory benchmarks count the UI process and WebKit's web and network processes.

#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace benchproc {

// A field ("VmRSS", "Pss", ...) in KiB from one of a process's /proc files, 0 when missing.
inline long fieldKiB(const std::string& pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + pid + "/" + file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// Resident (RSS) and proportional (PSS: shared pages split between the processes that map
// them) memory, in KiB.
struct Memory {
  long rss = 0, pss = 0;
  Memory& operator+=(const Memory& m) {
    rss += m.rss;
    pss += m.pss;
    return *this;
  }
};

inline Memory memoryOf(const std::string& pid) {
  return {fieldKiB(pid, "status", "VmRSS"), fieldKiB(pid, "smaps_rollup", "Pss")};
}

struct Process {
  std::string pid, name;
};

// Every process under this one, however deep: WebKit starts its web processes inside a
// sandbox, two processes down.
inline std::vector<Process> descendants() {
  std::map<std::string, std::vector<std::string>> children;
  std::map<std::string, std::string> names;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    names[pid] = line.substr(open + 1, close - open - 1);
    children[line.substr(close + 4, line.find(' ', close + 4) - close - 4)].push_back(pid);
  }
  if (proc != nullptr) closedir(proc);
  std::vector<Process> found;
  std::vector<std::string> todo{std::to_string(getpid())};
  while (!todo.empty()) {
    const std::string pid = todo.back();
    todo.pop_back();
    for (const std::string& child : children[pid]) {
      found.push_back({child, names[child]});
      todo.push_back(child);
    }
  }
  return found;
}

// Whether a process's name (cut to 15 characters by the kernel) starts with prefix.
inline bool named(const Process& p, const char* prefix) { return p.name.rfind(prefix, 0) == 0; }

}  // namespace benchproc

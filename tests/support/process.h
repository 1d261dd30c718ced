// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Child processes for tests that run a built executable (the tool, the sample sites): where
// it was built, an environment of the test's choosing, its output line by line, its exit
// status. No window in sight.

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// An executable of the build, by its path below the build folder (tests run from BUILD/tests).
inline std::filesystem::path builtExecutable(std::string_view relative) {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / relative;
}

// The test's own environment with some variables set (a value) or removed (nullopt).
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::vector<std::string> environmentWith(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!changes.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The null-terminated array of C strings that the spawn calls take; valid while strings is.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct Finished {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs args[0] to its end and collects what it printed. Throws when it cannot start.
inline Finished runToEnd(std::vector<std::string> args, const EnvChanges& changes = {}) {
  std::vector<std::string> env = environmentWith(changes);
  auto argv = pointers(args);
  auto envp = pointers(env);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                    &err, &wait, &error)) {
    const std::string why = error->message;
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  Finished f;
  f.out = out != nullptr ? out : "";
  f.err = err != nullptr ? err : "";
  g_free(out);
  g_free(err);
  if (WIFEXITED(wait)) f.status = WEXITSTATUS(wait);
  return f;
}

// Kills and reaps pid unless the test has reaped it (pid 0): a failed assertion ends the test
// early, and nothing it started may outlive it.
inline void killUnlessReaped(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A child started with pipes on its stdout and stderr, closed with it. Reap it with
// exitStatus(); one the test has not reaped is killed when the Child goes.
struct Child {
  GPid pid = 0;
  int out = -1;
  int err = -1;
  Child() = default;
  Child(Child&& other) noexcept
      : pid(std::exchange(other.pid, 0)),
        out(std::exchange(other.out, -1)),
        err(std::exchange(other.err, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    killUnlessReaped(pid);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

// Starts args[0] with the test's environment. Throws when it cannot start.
inline Child spawn(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  auto argv = pointers(copy);
  Child child;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &child.pid, nullptr, &child.out, &child.err, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error(why);
  }
  return child;
}

// One line from fd, without its newline; blocks until the line or the end comes.
inline std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Waits for the child to end and reaps it: its exit status, or -1 when it did not exit.
inline int exitStatus(Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  g_spawn_close_pid(child.pid);
  child.pid = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Runs the installed-style program (build/talvenor) as its own process, with an environment
// of the test's choosing, for the tests of what a desktop and a terminal see of it.

#include <fcntl.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/gui.h"
#include "support/process.h"

namespace desktoptest {

inline std::string programPath() { return std::string(TALVENOR_BINARY_DIR) + "/talvenor"; }

using testsupport::EnvChanges;
using testsupport::environmentWith;
using testsupport::Finished;
using testsupport::pointers;

// Runs the program to its end and collects what it printed.
inline Finished runToEnd(std::vector<std::string> args, const EnvChanges& changes = {}) {
  args.insert(args.begin(), programPath());
  return testsupport::runToEnd(std::move(args), changes);
}

// A copy of the program running beside the test; killed when it goes out of scope.
class Running {
 public:
  // stderrFile, when given, receives what the program prints on stderr.
  explicit Running(const EnvChanges& changes, std::vector<std::string> args = {},
                   const std::string& stderrFile = {}) {
    args.insert(args.begin(), programPath());
    std::vector<std::string> env = environmentWith(changes);
    auto argv = pointers(args);
    auto envp = pointers(env);
    GError* error = nullptr;
    const int errFd =
        stderrFile.empty() ? -1 : ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool spawned =
        g_spawn_async_with_fds(nullptr, argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                               nullptr, nullptr, &pid_, -1, -1, errFd, &error);
    if (errFd >= 0) ::close(errFd);
    if (!spawned) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      pid_ = 0;
    }
  }
  ~Running() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }

  // Pumps the test's main loop (its servers answer meanwhile) until the program has ended.
  bool waitForExit(std::chrono::milliseconds timeout, int* status = nullptr) {
    const bool ended = testsupport::pumpUntil(
        [&] {
          int wait = 0;
          if (!exited_ && ::waitpid(pid_, &wait, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
          }
          return exited_;
        },
        timeout);
    if (status != nullptr) *status = status_;
    return ended;
  }
  bool exited() const { return exited_; }

  // Whether a window of this process is shown on the X server (xdotool asks it).
  bool showsAWindow() const {
    const std::string command =
        "xdotool search --onlyvisible --pid " + std::to_string(pid_) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // The WM_CLASS of its first visible window, as xprop prints it; empty when none.
  std::string windowClass() const {
    const std::string command = "xprop -id \"$(xdotool search --onlyvisible --pid " +
                                std::to_string(pid_) + " | head -n1)\" WM_CLASS 2>/dev/null";
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
      ::pclose(p);
    }
    return text;
  }

 private:
  GPid pid_ = 0;
  bool exited_ = false;
  int status_ = -1;
};

// Answers every request with an empty page on 127.0.0.1 at a free port and keeps, for each,
// its path and the User-Agent it carried.
class HeaderServer {
 public:
  struct Request {
    std::string path;
    std::optional<std::string> userAgent;
  };
  HeaderServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &HeaderServer::handle, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~HeaderServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  HeaderServer(const HeaderServer&) = delete;
  HeaderServer& operator=(const HeaderServer&) = delete;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> requests;

 private:
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer self) {
    const char* agent =
        soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "User-Agent");
    static_cast<HeaderServer*>(self)->requests.push_back(
        {path, agent != nullptr ? std::optional<std::string>(agent) : std::nullopt});
    static const char kBody[] = "<html><body></body></html>";
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kBody,
                                     sizeof kBody - 1);
  }
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

// An empty folder for one test, removed with it.
class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/talvenor-desktop-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempTree() { std::filesystem::remove_all(path_); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to a file below the tree, making its folders.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

inline std::string TempTree::write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(file.parent_path());
  g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr);
  return file.string();
}

// The environment of a user whose home is tree: every XDG folder inside it, the runtime
// folder made with the right mode, and nothing from the real home.
inline EnvChanges homeIn(const TempTree& tree) {
  std::filesystem::create_directories(tree / "run");
  std::filesystem::permissions(tree / "run", std::filesystem::perms::owner_all);
  return {{"HOME", tree.path()},
          {"XDG_CONFIG_HOME", tree / "config"},
          {"XDG_CACHE_HOME", tree / "cache"},
          {"XDG_DATA_HOME", tree / "data"},
          {"XDG_STATE_HOME", tree / "state"},
          {"XDG_CONFIG_DIRS", tree / "etc"},
          {"XDG_RUNTIME_DIR", tree / "run"}};
}

}  // namespace desktoptest

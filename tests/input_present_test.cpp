// SPDX-License-Identifier: GPL-3.0-or-later

// A second start brings the running copy's main window forward over a private session bus,
// then says that a copy is running; without a bus the running window stays as it was. Both
// copies are the real program, on a screen with a window manager that minimises.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "desktop_process.h"
#include "support/gui.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::TempTree;
using testsupport::pumpUntil;
using testsupport::xdotool;

// The output of a shell command, without its last newline.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    ::pclose(p);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The visible windows of a process, as xdotool lists them.
std::string visibleWindows(pid_t pid) {
  return output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
}

// A session bus of the test's own, ended with it.
class PrivateBus {
 public:
  PrivateBus() {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    const std::string path = daemon != nullptr ? daemon : "dbus-daemon";
    g_free(daemon);
    child_.emplace(
        testsupport::spawn({path, "--session", "--nofork", "--nopidfile", "--print-address=1"}));
    address_ = testsupport::readLine(child_->out);
  }
  // The Child kills and reaps the daemon.
  ~PrivateBus() = default;
  const std::string& address() const { return address_; }
  // Whether some connection owns name on this bus.
  bool hasOwner(const char* name) const {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (c == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(c);
    return owned;
  }

 private:
  std::optional<testsupport::Child> child_;
  std::string address_;
};

TEST(SecondStart, BringsTheRunningWindowForward) {
  ASSERT_EQ(std::system("command -v xdotool dbus-daemon >/dev/null"), 0)
      << "xdotool and dbus-daemon are needed";
  struct Case {
    const char* name;
    bool bus;  // a session bus both copies share
    bool raised;
  };
  for (const Case c : {Case{"WithABus", true, true}, Case{"WithoutABus", false, false}}) {
    SCOPED_TRACE(c.name);
    std::optional<PrivateBus> bus;
    if (c.bus) bus.emplace();
    TempTree home;
    desktoptest::HeaderServer portal;
    auto env = desktoptest::homeIn(home);
    env["TALVENOR_HOTLIST_BASE"] = portal.base();
    env["DBUS_SESSION_BUS_ADDRESS"] =
        c.bus ? std::optional<std::string>(bus->address()) : std::nullopt;

    desktoptest::Running first(env);
    ASSERT_TRUE(pumpUntil([&] { return first.showsAWindow(); }, 30s)) << "no splash";
    if (c.bus) {
      ASSERT_TRUE(pumpUntil([&] { return bus->hasOwner("io.github.talvenor.Talvenor"); }, 10s))
          << "the running copy owns its name on the bus";
    }
    // The splash gives way to the main window, which the user then minimises.
    const std::string splash = visibleWindows(first.pid());
    ASSERT_TRUE(xdotool("windowactivate --sync " + splash + " key Return"));
    ASSERT_TRUE(pumpUntil(
        [&] {
          const std::string w = visibleWindows(first.pid());
          return !w.empty() && w != splash;
        },
        10s))
        << "the main window came up";
    const std::string main = visibleWindows(first.pid());
    ASSERT_TRUE(xdotool("windowminimize --sync " + main));
    ASSERT_TRUE(pumpUntil([&] { return visibleWindows(first.pid()).empty(); }, 10s)) << "minimised";

    desktoptest::Running second(env);
    ASSERT_TRUE(pumpUntil([&] { return second.showsAWindow(); }, 30s))
        << "the second copy shows its message";
    testsupport::pumpFor(500ms);
    EXPECT_EQ(visibleWindows(first.pid()) == main, c.raised)
        << "visible windows of the running copy: " << visibleWindows(first.pid());
    EXPECT_FALSE(second.exited()) << "the message waits for its OK";
    EXPECT_EQ(portal.requests.size(), 1u) << "only the running copy fetched its hot list";
  }
}

}  // namespace

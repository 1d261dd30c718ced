// SPDX-License-Identifier: GPL-3.0-or-later

// The tool started as a desktop starts it, with the AT-SPI packages installed: without a
// session bus it starts none (and so leaves none behind), and an accessibility bus whose
// launcher hangs is asked once, briefly, instead of once by GTK and once by the web engine,
// each waiting for it.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "desktop_process.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::EnvChanges;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes whose environment carries marker, by pid and command name: the tool and
// whatever it started, however far they strayed from it.
std::map<pid_t, std::string> processesMarked(const std::string& marker) {
  std::map<pid_t, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = readAll(entry.path() / "environ");
    if (environ.find(marker + "=1" + '\0') == std::string::npos) continue;
    std::string command = readAll(entry.path() / "comm");
    if (!command.empty() && command.back() == '\n') command.pop_back();
    // A zombie is gone but for its entry; its parent has yet to reap it.
    const std::string status = readAll(entry.path() / "stat");
    const auto close = status.rfind(')');
    if (close != std::string::npos && status.compare(close + 2, 1, "Z") == 0) continue;
    found[std::stoi(name)] = command;
  }
  return found;
}

std::string describe(const std::map<pid_t, std::string>& processes) {
  std::ostringstream out;
  for (const auto& [pid, command] : processes) out << pid << ' ' << command << "; ";
  return out.str();
}

bool anyNamed(const std::map<pid_t, std::string>& processes, const std::set<std::string>& names) {
  for (const auto& [pid, command] : processes) {
    if (names.contains(command)) return true;
  }
  return false;
}

// Ends the processes a test left (its own, by the marker it gave them).
void endMarked(const std::string& marker) {
  for (const auto& [pid, command] : processesMarked(marker)) ::kill(pid, SIGKILL);
}

class BusesTest : public ::testing::Test {
 protected:
  void TearDown() override { endMarked(marker); }

  // A desktop's environment for the tool: its own home, accessibility as GTK has it by
  // default, and the marker on every process it starts.
  EnvChanges desktop() {
    EnvChanges env = desktoptest::homeIn(home);
    env["TALVENOR_HOTLIST_BASE"] = std::string(testsupport::kNothingListensUtf8);
    env["GTK_A11Y"] = std::nullopt;
    env["NO_AT_BRIDGE"] = std::nullopt;
    env["AT_SPI_BUS_ADDRESS"] = std::nullopt;
    env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    env[marker] = "1";
    return env;
  }

  desktoptest::TempTree home;
  const std::string marker = "TALVENOR_BUSES_TEST_" + std::to_string(::getpid());
};

const std::set<std::string> kBusProcesses = {"dbus-launch", "dbus-daemon", "at-spi-bus-laun",
                                             "at-spi2-registr"};

TEST_F(BusesTest, WithoutASessionBusNoneIsStartedAndNothingStays) {
  {
    desktoptest::Running tool(desktop());
    // The pane's web process starts behind the splash; by then every bus would be asked for.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return processesMarked(marker).size() > 1 && tool.showsAWindow(); }, 60s));
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
          for (const auto& [pid, command] : processesMarked(marker)) {
            if (command == "WebKitWebProces") return true;
          }
          return false;
        },
        60s))
        << describe(processesMarked(marker));
    EXPECT_FALSE(anyNamed(processesMarked(marker), kBusProcesses))
        << describe(processesMarked(marker));
  }
  // The tool is gone; what it started goes with it.
  EXPECT_TRUE(testsupport::pumpUntil([&] { return processesMarked(marker).empty(); }, 30s))
      << describe(processesMarked(marker));
}

// A session bus of the test's own on which the accessibility bus's launcher hangs: each start
// of it writes a line and then sleeps.
class HungLauncherTest : public BusesTest {
 protected:
  void SetUp() override {
    const std::string launcher = home.write(
        "bin/launcher", "#!/bin/sh\necho started >> " + home / "launches" + "\nexec sleep 600\n");
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    home.write("services/org.a11y.Bus.service",
               "[D-BUS Service]\nName=org.a11y.Bus\nExec=" + launcher + "\n");
    const std::string config = home.write(
        "session.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=" +
            home.path() + "</listen><auth>EXTERNAL</auth><servicedir>" + home / "services" +
            "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
            "</busconfig>\n");
    // The bus carries the marker too, and so does every launcher it starts.
    g_setenv(marker.c_str(), "1", TRUE);
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    ASSERT_NE(daemon, nullptr) << "dbus-daemon is not installed";
    const std::string daemonPath = daemon;
    g_free(daemon);
    bus.reset(new testsupport::Child(testsupport::spawn(
        {daemonPath, "--nofork", "--print-address=1", "--config-file=" + config})));
    g_unsetenv(marker.c_str());
    address = testsupport::readLine(bus->out);
    ASSERT_FALSE(address.empty()) << "the test's session bus did not start";
  }

  int launches() {
    const std::string text = readAll(home / "launches");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  std::unique_ptr<testsupport::Child> bus;
  std::string address;
};

TEST_F(HungLauncherTest, TheLauncherIsAskedOnceAndThePaneStartsWithoutIt) {
  EnvChanges env = desktop();
  env["DBUS_SESSION_BUS_ADDRESS"] = address;
  const std::string err = home / "stderr";
  desktoptest::Running tool(env, {}, err);
  // GTK's bridge and the web engine would each wait for a launcher of their own here.
  ASSERT_TRUE(testsupport::pumpUntil(
      [&] {
        for (const auto& [pid, command] : processesMarked(marker)) {
          if (command == "WebKitWebProces") return true;
        }
        return false;
      },
      120s))
      << describe(processesMarked(marker));
  EXPECT_EQ(launches(), 1);
  EXPECT_TRUE(tool.showsAWindow() ||
              testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s));
  EXPECT_NE(readAll(err).find("the accessibility bus did not answer"), std::string::npos)
      << readAll(err);
  EXPECT_EQ(launches(), 1);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file: found where the user and the system keep it, read with the environment
// over it, bad values reported in one line and left at their defaults; and, through the real
// start of the program, the hosts it names and the User-Agent every fetch sends.

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <fstream>

#include "app/modmain.h"
#include "app/version.h"
#include "browser/session.h"
#include "desktop_process.h"
#include "web/settings.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::TempTree;

const char* const kVariables[] = {"TALVENOR_SOSHU_BASE", "TALVENOR_SODU_SEARCH_BASE",
                                  "TALVENOR_SODU_CATALOGUE_LINK_PREFIX", "TALVENOR_HOTLIST_BASE",
                                  "TALVENOR_USER_AGENT"};

std::string u8(const std::u16string& s) { return ModPub::ToUtf8(s); }

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kVariables) unsetenv(v);
    ModPub::settings::load({});
    setEndpoints(defaultEndpoints());
  }
  // Loads the given files (user file first) and applies the endpoints; returns what went to
  // stderr.
  std::string loadAndApply(const std::vector<std::string>& path) {
    testing::internal::CaptureStderr();
    const auto loadLines = ModPub::settings::load(path);
    const auto applyLines = ModPub::settings::applyEndpoints();
    const std::string err = testing::internal::GetCapturedStderr();
    std::string joined;
    for (const auto& l : loadLines) joined += l + "\n";
    for (const auto& l : applyLines) joined += l + "\n";
    EXPECT_EQ(err, joined) << "every reported line goes to stderr, once";
    return err;
  }
  TempTree tree;
};

TEST_F(SettingsFileTest, EndpointsFromTheFileWithTheirProblems) {
  const Endpoints d = defaultEndpoints();
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> expected;  // SoShu, SoDu search, SoDu prefix, hot list
    std::string err;                    // stderr, FILE standing for the file's path
  };
  const Case cases[] = {
      {"Complete",
       "# mirrors\n[Endpoints]\nSoShuBase=https://soshu.example\nSoDuSearchBase = "
       "http://sodu.example/\nSoDuCatalogueLinkPrefix=http://sodu.example/go/\n"
       "HotListBase=https://portal.example\n",
       {"https://soshu.example/", "http://sodu.example", "http://sodu.example/go/",
        "https://portal.example"},
       ""},
      {"NotAWebAddress",
       "[Endpoints]\nHotListBase=https://portal.example\n\nSoShuBase=ftp://soshu.example/\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix),
        "https://portal.example"},
       "talvenor: FILE:4: [Endpoints] SoShuBase: not an http or https address "
       "(\"ftp://soshu.example/\"); using the built-in value\n"},
      {"SchemeWithoutHost",
       "[Endpoints]\nSoDuSearchBase=http://\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix), u8(d.HotListBase)},
       "talvenor: FILE:2: [Endpoints] SoDuSearchBase: not an http or https address "
       "(\"http://\"); using the built-in value\n"},
      {"CannotBeParsed",
       "[Endpoints]\nSoShuBase=https://soshu.example/\nthis line is no key\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix), u8(d.HotListBase)},
       "talvenor: FILE:3: not a settings file ("},
      {"OtherGroupsLeftAlone",
       "[Reading]\nNightMode=true\n[Endpoints]\nHotListBase=http://portal.example\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix),
        "http://portal.example"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tree.write(std::string(c.name) + "/talvenor.conf", c.text);
    const std::string err = loadAndApply({file});
    std::string expectedErr = c.err;
    if (const auto at = expectedErr.find("FILE"); at != std::string::npos) {
      expectedErr.replace(at, 4, file);
    }
    if (std::string_view(c.name) == "CannotBeParsed") {
      EXPECT_EQ(err.rfind(expectedErr, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, expectedErr);
    }
    const Endpoints& e = endpoints();
    EXPECT_EQ(u8(e.SoShuBase), c.expected[0]);
    EXPECT_EQ(u8(e.SoDuSearchBase), c.expected[1]);
    EXPECT_EQ(u8(e.SoDuCatalogueLinkPrefix), c.expected[2]);
    EXPECT_EQ(u8(e.HotListBase), c.expected[3]);
  }
}

TEST_F(SettingsFileTest, UserFileBeforeSystemFileAndEnvironmentOverAll) {
  const std::string user = tree / "config/talvenor/talvenor.conf";
  const std::string system = tree.write("etc/talvenor/talvenor.conf",
                                        "[Endpoints]\nHotListBase=http://system.example\n"
                                        "SoDuSearchBase=http://system.example\n");
  // No user file: the system's.
  EXPECT_EQ(loadAndApply({user, system}), "");
  EXPECT_EQ(ModPub::settings::loadedFile(), system);
  EXPECT_EQ(u8(endpoints().HotListBase), "http://system.example");

  // A user file: only the user's, key by key nothing from the system file.
  tree.write("config/talvenor/talvenor.conf", "[Endpoints]\nHotListBase=http://user.example\n");
  EXPECT_EQ(loadAndApply({user, system}), "");
  EXPECT_EQ(ModPub::settings::loadedFile(), user);
  EXPECT_EQ(u8(endpoints().HotListBase), "http://user.example");
  EXPECT_EQ(endpoints().SoDuSearchBase, defaultEndpoints().SoDuSearchBase);

  // The environment wins over the file; a variable that is no web address is said and ignored.
  setenv("TALVENOR_HOTLIST_BASE", "http://env.example/", 1);
  setenv("TALVENOR_SOSHU_BASE", "soshu.example", 1);
  EXPECT_EQ(loadAndApply({user, system}),
            "talvenor: TALVENOR_SOSHU_BASE: not an http or https address (\"soshu.example\"); "
            "ignored\n");
  EXPECT_EQ(u8(endpoints().HotListBase), "http://env.example");
  EXPECT_EQ(endpoints().SoShuBase, defaultEndpoints().SoShuBase);

  // Found through the XDG folders the process was started with.
  const auto path = ModPub::settings::searchPath();
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), std::string(g_get_user_config_dir()) + "/talvenor/talvenor.conf");
  EXPECT_EQ(path[1], std::string(g_get_system_config_dirs()[0]) + "/talvenor/talvenor.conf");
}

TEST_F(SettingsFileTest, BooleansAndUserAgent) {
  const std::string file = tree.write("talvenor.conf",
                                      "[Reading]\nContentBlocking=false\nNightMode=1\n"
                                      "Flag=maybe\n[Network]\nUserAgent=Reader/2 (test)\n");
  loadAndApply({file});
  EXPECT_FALSE(ModPub::settings::settingBool("Reading", "ContentBlocking", true));
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "NightMode", false));
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "Missing", true));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "Flag", true));
  EXPECT_FALSE(ModPub::settings::settingBool("Reading", "Flag", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "talvenor: " + file + ":4: [Reading] Flag: not true or false (\"maybe\"); using true\n")
      << "said once, however often it is read";
  EXPECT_EQ(ModPub::settings::userAgent(), "Reader/2 (test)");
  setenv("TALVENOR_USER_AGENT", "Env/3", 1);
  EXPECT_EQ(ModPub::settings::userAgent(), "Env/3");
}

// The [Reading] keys reach the panes, and with no file the panes keep their defaults.
TEST_F(SettingsFileTest, ReadingKeysReachThePanes) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no settings file
    bool blocking, night;
  };
  const Case cases[] = {
      {"NoFile", nullptr, true, false},
      {"BothTurned", "[Reading]\nContentBlocking=false\nNightMode=true\n", false, true},
      {"OnlyNight", "[Reading]\nNightMode=true\n", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> path;
    if (c.text != nullptr) path.push_back(tree.write(std::string(c.name) + ".conf", c.text));
    loadAndApply(path);
    ModMain::ApplyReadingSettings();
    EXPECT_EQ(browser::contentBlocking(), c.blocking);
    EXPECT_EQ(browser::nightMode(), c.night);
  }
  browser::setContentBlocking(true);
  browser::setNightMode(false);
}

// ---- through the real start of the program ----

std::string paneUserAgent() {
  WebKitSettings* s = webkit_settings_new();
  std::string agent = webkit_settings_get_user_agent(s);
  g_object_unref(s);
  return agent;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each case starts the program with a settings file (user's or system's) and maybe the
// environment, and looks at the hot-list request that reaches the loopback server.
TEST(SettingsAtStart, HostsAndUserAgentOfTheHotListFetch) {
  desktoptest::HeaderServer server;
  const std::string defaultAgent = "Talvenor/" + std::string(app::kVersion) + " " + paneUserAgent();
  EXPECT_EQ(ModMain::DefaultUserAgent(), defaultAgent);
  struct Case {
    const char* name;
    const char* where;    // file below the tree
    std::string text;     // its content
    bool hostFromEnv;     // TALVENOR_HOTLIST_BASE names the server
    std::string agent;    // expected User-Agent
    std::string errPart;  // expected in stderr
  };
  const std::string hot = "[Endpoints]\nHotListBase=" + server.base() + "\n";
  const Case cases[] = {
      {"UserFileDefaultAgent", "config/talvenor/talvenor.conf", hot, false, defaultAgent, ""},
      {"SystemFileOwnAgent", "etc/talvenor/talvenor.conf",
       hot + "[Network]\nUserAgent=Reader/2 (loopback)\n", false, "Reader/2 (loopback)", ""},
      {"BadValueEnvironmentWins", "config/talvenor/talvenor.conf",
       "[Endpoints]\nHotListBase=portal.example\n", true, defaultAgent,
       "talvenor.conf:2: [Endpoints] HotListBase: not an http or https address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.requests.clear();
    TempTree home;
    const std::string file = home.write(c.where, c.text);
    auto env = desktoptest::homeIn(home);
    if (c.hostFromEnv) env["TALVENOR_HOTLIST_BASE"] = server.base();
    const std::string errFile = home / "stderr";
    desktoptest::Running tool(env, {}, errFile);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !server.requests.empty(); }, 30s))
        << "the hot list was never asked for: " << readAll(errFile);
    EXPECT_EQ(server.requests[0].path, "/Book/TopDetail.aspx");
    EXPECT_EQ(server.requests[0].userAgent, c.agent);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s))
        << "the splash never appeared";
    const std::string err = readAll(errFile);
    if (c.errPart.empty()) {
      EXPECT_EQ(err.find("talvenor.conf"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
    }
    EXPECT_EQ(readAll(file), c.text) << "the file is never written";
  }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file: found where the user and the system keep it, read with the environment
// over it, bad values reported in one line and left at their defaults; and, through the real
// start of the program, the hosts it names and the User-Agent every fetch sends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/modmain.h"
#include "app/version.h"
#include "browser/guards.h"
#include "browser/session.h"
#include "desktop_process.h"
#include "web/settings.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using desktoptest::TempTree;

// The fixture unsets these around each test because settings::load reads the environment along
// with the file: a variable left over from the shell or from an earlier test would win over the
// file a test has just written. A test that sets a further variable has to add it here.
const char* const kVariables[] = {"TALVENOR_SOSHU_BASE", "TALVENOR_SODU_SEARCH_BASE",
                                  "TALVENOR_SODU_CATALOGUE_LINK_PREFIX", "TALVENOR_HOTLIST_BASE",
                                  "TALVENOR_USER_AGENT"};

// Endpoints hold UTF-16 text while the tables and stderr are UTF-8, so values are converted before
// they are compared.
std::string u8(const std::u16string& s) { return ModPub::ToUtf8(s); }

// Settings and endpoints are process-wide, so every test must begin without overrides and leave
// the defaults behind. Tests write files below tree, pass their paths to loadAndApply in search
// order, and then look at the endpoints, the single settings and the returned stderr text.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables) unsetenv(v);
  }
  // The variables go first, since load reads them again and would otherwise keep an override. An
  // empty path list then drops whatever file was loaded, and the endpoints, which are a value of
  // their own, are put back separately.
  void TearDown() override {
    for (const char* v : kVariables) unsetenv(v);
    ModPub::settings::load({});
    setEndpoints(defaultEndpoints());
  }
  // Loads the given files (user file first) and applies the endpoints; returns what went to
  // stderr.
  std::string loadAndApply(const std::vector<std::string>& path) {
    // Capturing starts before load because both load and applyEndpoints may print. No assertion
    // that returns early may come between here and the matching GetCapturedStderr, or the capture
    // would stay open.
    testing::internal::CaptureStderr();
    const auto loadLines = ModPub::settings::load(path);
    const auto applyLines = ModPub::settings::applyEndpoints();
    const std::string err = testing::internal::GetCapturedStderr();
    std::string joined;
    for (const auto& l : loadLines) joined += l + "\n";
    for (const auto& l : applyLines) joined += l + "\n";
    // The returned lines are joined in call order, load before apply, so equality also proves that
    // no line is printed twice, printed without being returned, or returned without being printed.
    // The check does not stop the test, and the caller still gets the text.
    EXPECT_EQ(err, joined) << "every reported line goes to stderr, once";
    return err;
  }
  // Googletest builds a new fixture object for each test, so no test sees the files another one
  // wrote.
  TempTree tree;
};

TEST_F(SettingsFileTest, EndpointsFromTheFileWithTheirProblems) {
  // Expected defaults are taken from the program instead of being spelled out, so changing a
  // built-in address does not break the table.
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
       "talvenor: FILE:2: [Endpoints] SoDuSearchBase: an address without a host "
       "(\"http://\"); using the built-in value\n"},
      {"EmptyHostWithPath",
       "[Endpoints]\nHotListBase=http:///\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix), u8(d.HotListBase)},
       "talvenor: FILE:2: [Endpoints] HotListBase: an address without a host "
       "(\"http:///\"); using the built-in value\n"},
      {"QueryFragmentSpaceAndControl",
       "[Endpoints]\nSoShuBase=http://soshu.example/?a=1\nSoDuSearchBase=http://sodu.example#top\n"
       "SoDuCatalogueLinkPrefix=http://sodu.example/go "
       "to/\nHotListBase=http://portal\x1b.example\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix), u8(d.HotListBase)},
       "talvenor: FILE:2: [Endpoints] SoShuBase: an address with a query (\"?\") "
       "(\"http://soshu.example/?a=1\"); using the built-in value\n"
       "talvenor: FILE:3: [Endpoints] SoDuSearchBase: an address with a fragment (\"#\") "
       "(\"http://sodu.example#top\"); using the built-in value\n"
       "talvenor: FILE:4: [Endpoints] SoDuCatalogueLinkPrefix: an address with a space "
       "(\"http://sodu.example/go to/\"); using the built-in value\n"
       "talvenor: FILE:5: [Endpoints] HotListBase: holds control characters "
       "(\"http://portal\\x1b.example\"); using the built-in value\n"},
      {"UnknownGroupsAndKeys",
       "[Endpoints]\nSoShuBas=http://soshu.example/\nHotListBase=http://portal.example\n"
       "[Netwrok]\nUserAgent=x\nOther=y\n[Reading]\nNightMode=true\nNightMod=true\n",
       {u8(d.SoShuBase), u8(d.SoDuSearchBase), u8(d.SoDuCatalogueLinkPrefix),
        "http://portal.example"},
       "talvenor: FILE:2: [Endpoints] SoShuBas: unknown key, ignored\n"
       "talvenor: FILE:4: [Netwrok]: unknown group, ignored\n"
       "talvenor: FILE:9: [Reading] NightMod: unknown key, ignored\n"},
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
    // A message may name the file several times; QueryFragmentSpaceAndControl does so four times.
    // The search goes on behind the inserted path, so a temporary path that itself contains FILE
    // is not replaced again without end.
    for (auto at = expectedErr.find("FILE"); at != std::string::npos;
         at = expectedErr.find("FILE", at + file.size())) {
      expectedErr.replace(at, 4, file);
    }
    // The text inside the bracket is the parser's own wording, so only the start of the line is
    // compared. The newline count then makes sure that it is still a single line.
    if (std::string_view(c.name) == "CannotBeParsed") {
      EXPECT_EQ(err.rfind(expectedErr, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, expectedErr);
    }
    // Read anew in each round, after applyEndpoints has run. A case that expects defaults
    // therefore also shows that nothing of the previous case's file is carried over.
    const Endpoints& e = endpoints();
    EXPECT_EQ(u8(e.SoShuBase), c.expected[0]);
    EXPECT_EQ(u8(e.SoDuSearchBase), c.expected[1]);
    EXPECT_EQ(u8(e.SoDuCatalogueLinkPrefix), c.expected[2]);
    EXPECT_EQ(u8(e.HotListBase), c.expected[3]);
  }
}

TEST_F(SettingsFileTest, UserFileBeforeSystemFileAndEnvironmentOverAll) {
  // This only builds the path. The file is not there for the first load, which is how the missing
  // user file is played.
  const std::string user = tree / "config/talvenor/talvenor.conf";
  const std::string system = tree.write("etc/talvenor/talvenor.conf",
                                        "[Endpoints]\nHotListBase=http://system.example\n"
                                        "SoDuSearchBase=http://system.example\n");
  // No user file: the system's.
  EXPECT_EQ(loadAndApply({user, system}), "");
  // loadedFile names the file that was really used, not the first one on the search path.
  EXPECT_EQ(ModPub::settings::loadedFile(), system);
  EXPECT_EQ(u8(endpoints().HotListBase), "http://system.example");

  // A user file: only the user's, key by key nothing from the system file.
  tree.write("config/talvenor/talvenor.conf", "[Endpoints]\nHotListBase=http://user.example\n");
  EXPECT_EQ(loadAndApply({user, system}), "");
  EXPECT_EQ(ModPub::settings::loadedFile(), user);
  EXPECT_EQ(u8(endpoints().HotListBase), "http://user.example");
  // The system file does set SoDuSearchBase. Getting the default here shows that the two files are
  // never merged: once the user's file is taken, a key it leaves out falls back to the built-in
  // value.
  EXPECT_EQ(endpoints().SoDuSearchBase, defaultEndpoints().SoDuSearchBase);

  // The environment wins over the file; a variable that is no web address is said and ignored.
  setenv("TALVENOR_HOTLIST_BASE", "http://env.example/", 1);
  // This value has no scheme. The report names the variable where a file problem would name path
  // and line.
  setenv("TALVENOR_SOSHU_BASE", "soshu.example", 1);
  EXPECT_EQ(loadAndApply({user, system}),
            "talvenor: TALVENOR_SOSHU_BASE: [Endpoints] SoShuBase: not an http or https address "
            "(\"soshu.example\"); using the built-in value\n");
  // The final slash given in the variable is gone: a value from the environment is brought to the
  // same form as one from the file.
  EXPECT_EQ(u8(endpoints().HotListBase), "http://env.example");
  EXPECT_EQ(endpoints().SoShuBase, defaultEndpoints().SoShuBase);

  // Found through the XDG folders the process was started with.
  const auto path = ModPub::settings::searchPath();
  // Fatal, because the checks below index the first two places.
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), std::string(g_get_user_config_dir()) + "/talvenor/talvenor.conf");
  // The user's folder comes first and the first system folder directly after it, the order the
  // test above relies on when it passes user before system.
  EXPECT_EQ(path[1], std::string(g_get_system_config_dirs()[0]) + "/talvenor/talvenor.conf");
}

TEST_F(SettingsFileTest, BooleansAndUserAgent) {
  const std::string file = tree.write("talvenor.conf",
                                      "[Reading]\nContentBlocking=false\nNightMode=maybe\n"
                                      "[Network]\nUserAgent=Reader/2 (test)\n");
  EXPECT_EQ(loadAndApply({file}), "talvenor: " + file +
                                      ":3: [Reading] NightMode: not true or false (\"maybe\"); "
                                      "using the built-in value\n");
  EXPECT_FALSE(ModPub::settings::settingBool("Reading", "ContentBlocking", true));
  // A key that is in no file gives back the caller's default, and nothing is reported for it.
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "Missing", true));
  testing::internal::CaptureStderr();
  // NightMode was rejected at load, so each call returns whatever default it is given. Asking once
  // with true and once with false tells this apart from a stored value.
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "NightMode", true));
  EXPECT_FALSE(ModPub::settings::settingBool("Reading", "NightMode", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
      << "said once, at load, however often it is read";
  EXPECT_EQ(ModPub::settings::userAgent(), "Reader/2 (test)");
  EXPECT_EQ(ModPub::settings::sourceOf("Network", "UserAgent"), ModPub::settings::Source::File);

  // The environment is read with the file, and checked the same way.
  setenv("TALVENOR_USER_AGENT", "Env/3", 1);
  EXPECT_EQ(ModPub::settings::userAgent(), "Reader/2 (test)") << "read once, at load";
  // The new variable takes effect only through this load. The returned text is not needed, but the
  // comparison inside loadAndApply still runs.
  loadAndApply({file});
  EXPECT_EQ(ModPub::settings::userAgent(), "Env/3");
  EXPECT_EQ(ModPub::settings::sourceOf("Network", "UserAgent"),
            ModPub::settings::Source::Environment);
  // A carriage return and line feed inside a header value would start a header of its own, so such
  // a value must never reach a request. The report shows the two bytes as \x0d\x0a, which keeps it
  // on one line.
  setenv("TALVENOR_USER_AGENT", "Bad\r\nX-Injected: 1", 1);
  const std::string err = loadAndApply({file});
  // Problems of the file come first, then those of the environment. A rejected variable falls back
  // to the file's value, not to the built-in one, and the message says which of the two is in use.
  EXPECT_EQ(err,
            "talvenor: " + file +
                ":3: [Reading] NightMode: not true or false (\"maybe\"); using the built-in value\n"
                "talvenor: TALVENOR_USER_AGENT: [Network] UserAgent: holds control characters "
                "(\"Bad\\x0d\\x0aX-Injected: 1\"); using the settings file's value\n");
  EXPECT_EQ(ModPub::settings::userAgent(), "Reader/2 (test)");
  // The two are NightMode from the file and the rejected variable. The loads in this test reported
  // four lines altogether, so each load starts the list afresh.
  EXPECT_EQ(ModPub::settings::ignored().size(), 2u) << "every ignored setting is kept for --check";
}

// Only a regular file is read: a folder, a FIFO or a device in the file's place gets one line
// and the next place is looked at, without waiting on it.
TEST_F(SettingsFileTest, OnlyARegularFileIsRead) {
  // The good file in second place. Reaching its values proves that the odd entry before it was
  // passed over and the search went on.
  const std::string system =
      tree.write("etc/talvenor/talvenor.conf", "[Endpoints]\nHotListBase=http://system.example\n");
  const std::string folder = tree / "folder.conf";
  std::filesystem::create_directories(folder);
  const std::string fifo = tree / "fifo.conf";
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
  // loader that opened before checking the file type would hang in this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero stands for a device whose data never ends, so reading it to the end would not return
  // either.
  for (const std::string& odd : {folder, fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(odd);
    EXPECT_EQ(loadAndApply({odd, system}), "talvenor: " + odd + ": not a regular file; skipped\n");
    EXPECT_EQ(ModPub::settings::loadedFile(), system);
    EXPECT_EQ(u8(endpoints().HotListBase), "http://system.example");
  }
}

// The line at fault is found in one pass, also at the end of a long file.
TEST_F(SettingsFileTest, BadLineOfALongFileIsNamed) {
  std::string text = "[Endpoints]\n";
  for (int i = 2; i < 9000; ++i) text += "# comment " + std::to_string(i) + "\n";
  const std::string file = tree.write("long.conf", text + "no key here\n");
  const std::string err = loadAndApply({file});
  EXPECT_EQ(err.rfind("talvenor: " + file + ":9000: not a settings file (", 0), 0u) << err;
  const std::string before =
      tree.write("before.conf", "HotListBase=http://x.example\n[Endpoints]\n");
  const std::string err2 = loadAndApply({before});
  EXPECT_EQ(err2.rfind("talvenor: " + before + ":1: not a settings file (", 0), 0u) << err2;
}

// Save writes the user's file through a rename, keeps what it does not set, and the values
// apply at once.
TEST_F(SettingsFileTest, SaveKeepsCommentsAndUnknownKeys) {
  const std::string file =
      tree.write("config/talvenor/talvenor.conf",
                 "# my sites\n[Endpoints]\n# the portal\nHotListBase=http://old.example\n"
                 "Mirror=http://keep.example\n[Extra]\nKeep=1\n");
  // The result is not compared, since Mirror and [Extra] are unknown and are reported. They are in
  // the file so that the save below can be seen to keep them.
  loadAndApply({file});
  using ModPub::settings::find;
  // Each change pairs a known setting with its new value, and nullopt asks for no value. UserAgent
  // is not in the file to begin with, so this also covers clearing a key that was never set. An
  // empty result means the save succeeded.
  const std::string saved =
      ModPub::settings::save({{find("Endpoints", "HotListBase"), "http://new.example/"},
                              {find("Reading", "NightMode"), "true"},
                              {find("Network", "UserAgent"), std::nullopt}},
                             file);
  EXPECT_EQ(saved, "");
  std::string text;
  {
    // The inner block closes the stream before the file is saved again.
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // NightMode has to appear although the file had no [Reading] group. Only presence is checked,
  // not where a line ends up.
  for (const char* kept : {"# my sites", "# the portal", "Mirror=http://keep.example", "[Extra]",
                           "Keep=1", "HotListBase=http://new.example/", "NightMode=true"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  }
  EXPECT_EQ(text.find("old.example"), std::string::npos) << text;
  // The file keeps the slash as it was typed, while the endpoint in use has lost it. The value is
  // brought to its normal form when applied, not when written.
  EXPECT_EQ(u8(endpoints().HotListBase), "http://new.example") << "applies without a restart";
  EXPECT_TRUE(ModPub::settings::settingBool("Reading", "NightMode", false));

  // A bad value is refused and the file stays as it was.
  EXPECT_NE(ModPub::settings::save({{find("Endpoints", "SoShuBase"), "ftp://x/"}}, file), "");
  std::ifstream again(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()),
            text);
  // No temporary file is left beside it.
  int entries = 0;
  // After one successful and one refused save, the folder may hold only talvenor.conf itself.
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A save that cannot be made says why in Chinese, for the settings window, naming what it
// could not use; the system's own words may follow in brackets.
TEST_F(SettingsFileTest, SaveFailuresAreSaidInChinese) {
  using ModPub::settings::find;
  struct Case {
    const char* name;
    std::string file;  // where the save goes, prepared as the case says
    const char* said;
  };
  const std::string folder = tree / "config/a-folder.conf";
  std::filesystem::create_directories(folder);
  // The group heading is not closed, so the file cannot be parsed. The save has to refuse it
  // instead of writing over what the user has there.
  const std::string broken = tree.write("config/broken.conf", "[Endpoints\nHotListBase=x\n");
  // A regular file stands where the save needs a parent folder, so creating the folders below it
  // must fail, whatever rights the test runs with.
  const std::string blocked = tree.write("config/blocker", "a file where a folder must be\n");
  const Case cases[] = {
      {"a folder in its place", folder, "不是普通文件"},
      {"a file that does not parse", broken, "设置文件的格式不对"},
      {"a folder that cannot be made", blocked + "/talvenor/talvenor.conf", "无法创建文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string said =
        ModPub::settings::save({{find("Endpoints", "HotListBase"), "http://new.example/"}}, c.file);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // Before any bracket, what the window shows has no English words of ours.
    const std::string ours = said.substr(0, said.find("（"));
    // If the message has no bracket, the find above returns npos and the whole text is checked.
    for (const char* english : {"file", "not", "cannot", "parse", "large"}) {
      EXPECT_EQ(ours.find(english), std::string::npos) << said;
    }
  }
  // A value the window would not have let through is refused in the window's words.
  const std::string bad =
      ModPub::settings::save({{find("Endpoints", "SoShuBase"), "ftp://x/"}}, folder + "x");
  // The target path does not exist and so raises none of the failures above. The refusal can come
  // only from the value, and it names the key followed by a full-width colon.
  EXPECT_EQ(bad.rfind("[Endpoints] SoShuBase：", 0), 0u) << bad;
  // The load-time wording for the same fault contains "not", so this catches the English text
  // being passed on to the window.
  EXPECT_EQ(bad.find("not"), std::string::npos) << bad;
}

// The [Reading] keys reach the panes, and with no file the panes keep their defaults.
TEST_F(SettingsFileTest, ReadingKeysReachThePanes) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no settings file
    bool blocking, night;
    std::uint32_t memoryMiB;  // 0: the limit derived from the machine
    const char* reported;     // a part of the line on stderr, nullptr for none
  };
  // The order matters. OnlyNight follows BothTurned, so a missing ContentBlocking must switch
  // blocking back on instead of leaving the last value, and the rejected limits follow one of 700,
  // which must not remain.
  const Case cases[] = {
      {"NoFile", nullptr, true, false, 0, nullptr},
      {"BothTurned", "[Reading]\nContentBlocking=false\nNightMode=true\n", false, true, 0, nullptr},
      {"OnlyNight", "[Reading]\nNightMode=true\n", true, true, 0, nullptr},
      {"MemoryLimit", "[Reading]\nMemoryLimitMiB=700\n", true, false, 700, nullptr},
      {"MemoryLimitNotANumber", "[Reading]\nMemoryLimitMiB=lots\n", true, false, 0,
       ":2: [Reading] MemoryLimitMiB: not a whole number from 256 to 1048576 (\"lots\"); using the "
       "built-in value"},
      {"MemoryLimitTooSmall", "[Reading]\nMemoryLimitMiB=16\n", true, false, 0,
       "MemoryLimitMiB: not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> path;
    // Without a text the path list stays empty, and load finds no file at all.
    if (c.text != nullptr) path.push_back(tree.write(std::string(c.name) + ".conf", c.text));
    const std::string err = loadAndApply(path);
    testing::internal::CaptureStderr();
    ModMain::ApplyReadingSettings();
    // The bad limits were already reported by loadAndApply, so applying them must add nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once, when the file is read";
    EXPECT_EQ(browser::contentBlocking(), c.blocking);
    EXPECT_EQ(browser::nightMode(), c.night);
    EXPECT_EQ(browser::memoryLimitMiB(),
              c.memoryMiB != 0 ? c.memoryMiB : browser::defaultMemoryLimitMiB());
    if (c.reported != nullptr) {
      EXPECT_NE(err.find(c.reported), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  // Whatever memory the test machine has, the limit derived from it must stay within these bounds.
  EXPECT_LE(browser::defaultMemoryLimitMiB(), browser::kMaxDefaultMemoryLimitMiB);
  EXPECT_GE(browser::defaultMemoryLimitMiB(), browser::kMinMemoryLimitMiB);
  // TearDown resets only settings and endpoints. The browser's values are process-wide too and are
  // put back by hand.
  browser::setContentBlocking(true);
  browser::setNightMode(false);
  browser::setMemoryLimitMiB(0);
}

// ---- through the real start of the program ----

std::string paneUserAgent() {
  WebKitSettings* s = webkit_settings_new();
  // The string belongs to the settings object, so it is copied before the object is released.
  std::string agent = webkit_settings_get_user_agent(s);
  g_object_unref(s);
  return agent;
}

std::string readAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so this can be used in a failure
  // message before the program has written anything.
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each case starts the program with a settings file (user's or system's) and maybe the
// environment, and looks at the hot-list request that reaches the loopback server.
TEST(SettingsAtStart, HostsAndUserAgentOfTheHotListFetch) {
  // Shared by all cases and created first, because its address goes into the settings files below.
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
  // In the last case the file's address has no scheme and is rejected, while the variable names
  // the server. The request must still arrive, and the complaint about the file must still be
  // printed.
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
    // Requests of the previous case would otherwise satisfy the wait at once, and entry 0 would be
    // the wrong one.
    server.requests.clear();
    // A fresh home for each case, so that the user's file of one case cannot hide the system file
    // of the next. It is declared before the process object and therefore destroyed after it.
    TempTree home;
    const std::string file = home.write(c.where, c.text);
    auto env = desktoptest::homeIn(home);
    if (c.hostFromEnv) env["TALVENOR_HOTLIST_BASE"] = server.base();
    const std::string errFile = home / "stderr";
    desktoptest::Running tool(env, {}, errFile);
    // Fatal, because the next lines read the first request. A failure here also ends the cases
    // that follow.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !server.requests.empty(); }, 30s))
        << "the hot list was never asked for: " << readAll(errFile);
    EXPECT_EQ(server.requests[0].path, "/Book/TopDetail.aspx");
    EXPECT_EQ(server.requests[0].userAgent, c.agent);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s))
        << "the splash never appeared";
    const std::string err = readAll(errFile);
    // The program may print unrelated lines, so a clean start is judged only by stderr not naming
    // the settings file.
    if (c.errPart.empty()) {
      EXPECT_EQ(err.find("talvenor.conf"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
    }
    EXPECT_EQ(readAll(file), c.text) << "starting never writes the file";
  }
}

}  // namespace

// Script accepts a fixed list of words, and the report for any other word spells out that list.
TEST_F(SettingsFileTest, ChoicesTakeOnlyTheirWords) {
  const std::string file =
      tree.write("talvenor.conf", "[Reading]\nScript=taiwan\n[Search]\nFoldToSimplified=true\n");
  EXPECT_EQ(loadAndApply({file}), "");
  // value_or turns an absent value into a failed comparison instead of an exception.
  EXPECT_EQ(ModPub::settings::settingString("Reading", "Script").value_or(""), "taiwan");
  EXPECT_TRUE(ModPub::settings::settingBool("Search", "FoldToSimplified", false));

  const std::string bad = tree.write("bad.conf", "[Reading]\nScript=klingon\n");
  const std::string err = loadAndApply({bad});
  EXPECT_NE(err.find("bad.conf:2: [Reading] Script: not one of original, traditional, taiwan, "
                     "hongkong (\"klingon\")"),
            std::string::npos)
      << err;
  // A rejected word leaves the setting absent. The earlier file's "taiwan" must not survive this
  // load either.
  EXPECT_FALSE(ModPub::settings::settingString("Reading", "Script").has_value());
}

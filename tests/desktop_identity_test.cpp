// SPDX-License-Identifier: GPL-3.0-or-later

// One application id everywhere a desktop looks: the window's X11 class, the desktop entry's
// name, icon and StartupWMClass, the metainfo and the icon files.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "app/version.h"
#include "desktop_process.h"

namespace {

using namespace std::chrono_literals;

const std::string kDesktopDir = std::string(TALVENOR_BINARY_DIR) + "/desktop";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Identity, WindowClassIsTheApplicationId) {
  desktoptest::TempTree home;
  auto env = desktoptest::homeIn(home);
  env["TALVENOR_HOTLIST_BASE"] = std::string(testsupport::kNothingListensUtf8);
  desktoptest::Running tool(env);
  ASSERT_TRUE(testsupport::pumpUntil([&] { return tool.showsAWindow(); }, 30s))
      << "the splash never appeared";
  const std::string id = app::kAppId;
  // xdotool gives up when a window goes while it looks, which happens while the tool starts:
  // ask again until it names one.
  std::string windowClass;
  EXPECT_TRUE(
      testsupport::pumpUntil([&] { return !(windowClass = tool.windowClass()).empty(); }, 10s));
  EXPECT_EQ(windowClass, "WM_CLASS(STRING) = \"" + id + "\", \"" + id + "\"\n");
}

TEST(Identity, DesktopEntryAndMetainfoCarryTheId) {
  const std::string id = app::kAppId;
  GKeyFile* entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(entry, (kDesktopDir + "/" + id + ".desktop").c_str(),
                                        G_KEY_FILE_NONE, nullptr))
      << "the desktop entry is named after the id";
  auto value = [&](const char* key) {
    gchar* v = g_key_file_get_string(entry, "Desktop Entry", key, nullptr);
    std::string s = v != nullptr ? v : "";
    g_free(v);
    return s;
  };
  EXPECT_EQ(value("Icon"), id);
  EXPECT_EQ(value("StartupWMClass"), id);
  EXPECT_EQ(value("Exec"), "talvenor");
  g_key_file_unref(entry);

  const std::string metainfo = readAll(kDesktopDir + "/" + id + ".metainfo.xml");
  EXPECT_NE(metainfo.find("<id>" + id + "</id>"), std::string::npos);
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(metainfo.find("<release version=\"" + std::string(app::kVersion) + "\""),
            std::string::npos);
}

// The sizes a software centre and a dock pick from, rendered at their size.
TEST(Identity, IconsRenderedAtEachSize) {
  for (const int size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string png = readAll(kDesktopDir + "/icons/" + std::to_string(size) + "x" +
                                    std::to_string(size) + "/" + app::kAppId + ".png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t(std::uint8_t(png[at])) << 24) |
             (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), std::uint32_t(size));  // IHDR width
    EXPECT_EQ(be32(20), std::uint32_t(size));  // IHDR height
  }
}

}  // namespace

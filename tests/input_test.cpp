// Real mouse and keyboard input from outside the process, through the X server, so the
// toolkit's own event handling is part of what is tested. These tests run on their own,
// since windows of tests running beside them would share the screen.

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/form1.h"
#include "app/modmain.h"
#include "app/splash.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

// xdotool only talks to the X server, so the window need not answer while it runs; the
// events it sends are handled at the next turn of the main loop.
bool xdotool(const std::string& args) {
  const std::string command = "xdotool " + args;
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

// Screen position of a point of a widget: the window's origin from the X server, plus the
// widget's place in the window.
std::pair<int, int> onScreen(Gtk::Widget& widget, tk::Window& window, double x, double y) {
  double wx = 0, wy = 0;
  widget.translate_coordinates(window.gtk(), x, y, wx, wy);
  FILE* p = popen(("xdotool search --name '^" + ModPub::ToUtf8(window.caption()) +
                   "$' getwindowgeometry --shell | grep -E '^(X|Y)='")
                      .c_str(),
                  "r");
  int ox = 0, oy = 0;
  char line[64];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    std::sscanf(line, "X=%d", &ox);
    std::sscanf(line, "Y=%d", &oy);
  }
  if (p != nullptr) pclose(p);
  return {ox + static_cast<int>(wx), oy + static_cast<int>(wy)};
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
    setEndpoints(sites.endpoints());
  }
  void TearDown() override { setEndpoints(defaultEndpoints()); }

  void click(Gtk::Widget& widget, tk::Window& window, double x, double y, int times = 1) {
    auto [sx, sy] = onScreen(widget, window, x, y);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy) +
                        " click --repeat " + std::to_string(times) + " --delay 60 1"));
  }

  sample::SampleSites sites{0};
  testsupport::MessageRecorder recorder;
};

TEST_F(InputTest, MouseDrivesTheMainWindow) {
  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().setCaption(u"输入测试");
  form->window().setClientSize(16000, 11000);
  form->window().show();
  pumpFor(400ms);
  ASSERT_GT(form->LV().count(), 1);

  // A click on a hot title fills the search box.
  click(form->LV().widget(), form->window(), 20, 12);
  ASSERT_TRUE(pumpUntil([&] { return !form->Text1().text().empty(); }, 5s));
  EXPECT_EQ(form->Text1().text(), form->LV().item(0));

  // The search button runs the search.
  click(form->Command1().widget(), form->window(), 10, 10);
  ASSERT_TRUE(pumpUntil([&] { return form->List1().count() > 0; }, 5s));

  // A double-click on the first title lists its sites; a single click does not.
  click(form->List1().widget(), form->window(), 30, 10);
  pumpFor(400ms);
  EXPECT_EQ(form->List2().count(), 0) << "a single click only selects";
  click(form->List1().widget(), form->window(), 30, 10, 2);
  EXPECT_TRUE(pumpUntil([&] { return form->List2().count() > 0; }, 5s));
  EXPECT_EQ(form->List1().selectedIndex(), 0);
}

TEST_F(InputTest, KeyAndMouseOnTheSplash) {
  const std::string dir = [] {
    char pattern[] = "/tmp/talvenor-input-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  ModMain::Started started = ModMain::Start(dir + "/talvenor.lock");
  ASSERT_TRUE(started.splash);
  frmSplash& splash = *started.splash;
  splash.window().setCaption(u"启动画面测试");  // only to find it on the screen
  pumpFor(400ms);

  // A press on the help text does nothing.
  click(splash.Label3().widget(), splash.window(), 20, 8);
  pumpFor(300ms);
  EXPECT_FALSE(splash.isDismissed());

  // Any key that gives a character does, whichever control has the focus.
  splash.Command1().gtk().grab_focus();
  ASSERT_TRUE(xdotool("key --clearmodifiers a"));
  EXPECT_TRUE(pumpUntil([&] { return splash.isDismissed(); }, 5s));
  EXPECT_TRUE(started.main->window().isVisible());
  started = ModMain::Started();
  std::remove((dir + "/talvenor.lock").c_str());
  rmdir(dir.c_str());
}

}  // namespace

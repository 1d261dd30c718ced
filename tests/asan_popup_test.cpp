// SPDX-License-Identifier: GPL-3.0-or-later

// Pop-up windows that pages ask for, and the sweep that removes them. These also run in the
// sanitizer build: a pop-up freed while its own fetch still waits is the classic
// use-after-free of this design.

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "engines/hotlist.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

class PopupTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    server.page("/Book/TopDetail.aspx", testsupport::portalTopListPage());
    ASSERT_NO_FATAL_FAILURE(openWindow(hotListFrom(server)));
    // No page kept from the main window's load: each pop-up's load fetches its own, the
    // wait these tests close and sweep windows in.
    engines::ForgetKeptHotList();
  }

  // What WebKit's create signal does: ask the window for a new view.
  Form1* askForWindow(Form1& asking) {
    browser::BrowserObject view = nullptr;
    bool cancel = false;
    const auto before = Form1::instances();
    asking.Wb_NewWindow2(view, cancel);
    EXPECT_NE(view, nullptr);
    EXPECT_FALSE(cancel);
    for (Form1* f : Form1::instances()) {
      if (std::find(before.begin(), before.end(), f) == before.end()) {
        EXPECT_EQ(f->Wb().Object(), view) << "the new window's own pane shows the page";
        return f;
      }
    }
    ADD_FAILURE() << "no new window";
    return nullptr;
  }

  static bool hasWindow(std::u16string_view caption) {
    return tk::Window::FindWindow(caption) != nullptr;
  }

  testsupport::PageServer server;
  std::unique_ptr<Form1>& main = form;
};

TEST_F(PopupTest, TwoPopupsBetweenTicksAreBothSwept) {
  Form1* first = askForWindow(*main);
  Form1* second = askForWindow(*main);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(main->ADnum(), 2);
  EXPECT_EQ(first->window().caption(), u"AD1");
  EXPECT_EQ(second->window().caption(), u"AD2");
  EXPECT_EQ(first->ADnum(), 0);

  main->Timer1_Timer();
  EXPECT_EQ(main->ADnum(), 0);
  EXPECT_FALSE(hasWindow(u"AD1"));
  EXPECT_FALSE(hasWindow(u"AD2"));
  EXPECT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }));
  EXPECT_EQ(Form1::instances().size(), 1u);
}

TEST_F(PopupTest, TickWithCountZeroLeavesOtherWindowsAlone) {
  Form1* popup = askForWindow(*main);
  ASSERT_TRUE(popup);
  main->Timer1_Timer();  // sweeps AD1, count back to 0
  tk::Window stranger;
  stranger.setCaption(u"ad1");  // a caption the count no longer covers
  main->Timer1_Timer();
  EXPECT_EQ(main->ADnum(), 0);
  EXPECT_FALSE(stranger.isDestroyed());
}

TEST_F(PopupTest, CaptionsMatchLetterCaseInsensitively) {
  tk::Window lower;
  lower.setCaption(u"ad1");
  EXPECT_EQ(tk::Window::FindWindow(u"AD1"), &lower);
  EXPECT_EQ(tk::Window::FindWindow(u"AD2"), nullptr);
  tk::Window::DestroyWindow(nullptr);  // no window: nothing happens
  tk::Window::DestroyWindow(&lower);
  EXPECT_TRUE(lower.isDestroyed());
  EXPECT_EQ(tk::Window::FindWindow(u"AD1"), nullptr);
}

TEST_F(PopupTest, PopupsOwnPopupUsesItsOwnCount) {
  Form1* popup = askForWindow(*main);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(pumpUntil([&] { return popup->isLoaded() && !popup->isBusy(); }));
  EXPECT_EQ(popup->LV().count(), 15) << "a pop-up fills its own hot list";
  Form1* grandchild = askForWindow(*popup);
  ASSERT_TRUE(grandchild);
  EXPECT_EQ(popup->ADnum(), 1);
  EXPECT_EQ(main->ADnum(), 1) << "the main window's count does not change";
  EXPECT_EQ(grandchild->window().caption(), u"AD1");
}

TEST_F(PopupTest, PopupLoadMaximizesTheMainWindowNotItself) {
  // A main window that has not run its own load yet, so only the pop-up's load can have
  // asked for the maximize.
  main.reset();
  main = std::make_unique<Form1>();
  main->window().show();
  ASSERT_FALSE(main->window().maximizeRequested());
  Form1* popup = askForWindow(*main);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(pumpUntil([&] { return popup->isLoaded() && !popup->isBusy(); }));
  EXPECT_TRUE(main->window().maximizeRequested());
  EXPECT_FALSE(popup->window().maximizeRequested());
  EXPECT_TRUE(popup->OpSH().value());
  EXPECT_EQ(popup->IcoNum(), 4);
}

TEST_F(PopupTest, ScriptErrorWindowsGoOnePerTick) {
  tk::Window a, b;
  a.setCaption(u"脚本错误");
  b.setCaption(u"脚本错误");
  main->Timer1_Timer();
  EXPECT_NE(a.isDestroyed(), b.isDestroyed()) << "exactly one goes";
  main->Timer1_Timer();
  EXPECT_TRUE(a.isDestroyed() && b.isDestroyed());
}

TEST_F(PopupTest, ScriptErrorWindowWakesASleepingSweep) {
  main->Timer1().setEnabled(true);
  ASSERT_FALSE(main->Timer1().isArmed());
  tk::Window dialog;
  dialog.setCaption(u"脚本错误");
  EXPECT_TRUE(main->Timer1().isArmed());
  EXPECT_TRUE(pumpUntil([&] { return dialog.isDestroyed(); }, 2s));
  EXPECT_TRUE(pumpUntil([&] { return !main->Timer1().isArmed(); }, 2s));
}

TEST_F(PopupTest, SweepDuringThePopupsOwnFetchLeavesNothingBehind) {
  server.delay("/Book/TopDetail.aspx", 400ms);
  main->Timer1().setEnabled(true);
  Form1* popup = askForWindow(*main);
  ASSERT_TRUE(popup);
  // Looked at around each sweep tick: the tick that closes the pop-up while its load waits.
  bool sweptWhileLoading = false;
  main->Timer1().setOnTick([&] {
    const bool loading = Form1::popupCount() == 1 && popup->isBusy() && !popup->isClosed();
    main->Timer1_Timer();
    if (loading && popup->isClosed()) sweptWhileLoading = true;
  });
  ASSERT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }));
  EXPECT_TRUE(sweptWhileLoading) << "the sweep ran while the pop-up's hot list was loading";
  EXPECT_EQ(main->ADnum(), 0);
  EXPECT_FALSE(hasWindow(u"AD1"));
  EXPECT_EQ(tk::Window::all().size(), 1u);
  EXPECT_TRUE(main->Timer1().isEnabled());
}

TEST_F(PopupTest, SweepIsGoneWithinATickAndSleepsWhenIdle) {
  main->Timer1().setEnabled(true);
  EXPECT_TRUE(main->Timer1().isEnabled());
  EXPECT_FALSE(main->Timer1().isArmed()) << "nothing to sweep: no wake-ups";
  askForWindow(*main);
  EXPECT_TRUE(main->Timer1().isArmed());
  EXPECT_TRUE(pumpUntil([&] { return !hasWindow(u"AD1"); }, 2s));
  EXPECT_TRUE(pumpUntil([&] { return !main->Timer1().isArmed(); }, 2s));
  EXPECT_TRUE(main->Timer1().isEnabled()) << "the sweep stays enabled for good";
}

TEST_F(PopupTest, HundredPopupsCreatedAndSwept) {
  main->Timer1().setEnabled(true);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(askForWindow(*main));
    ASSERT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }, 10s)) << "pop-up " << i;
  }
  EXPECT_EQ(Form1::instances().size(), 1u);
  EXPECT_EQ(main->ADnum(), 0);
}

TEST_F(PopupTest, ClosingAPopupWhileItsLoadWaitsIsSafe) {
  server.delay("/Book/TopDetail.aspx", 300ms);
  Form1* popup = askForWindow(*main);
  ASSERT_TRUE(popup);
  bool closedWhileBusy = false;
  int keptWhileWaiting = 0;
  auto closer = Glib::signal_timeout().connect(
      [&] {
        closedWhileBusy = popup->isBusy();
        popup->window().destroy();  // as the user's close button does
        testsupport::pumpFor(20ms);
        keptWhileWaiting = Form1::popupCount();
        return false;
      },
      100);
  ASSERT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }));
  EXPECT_TRUE(closedWhileBusy);
  EXPECT_EQ(keptWhileWaiting, 1) << "kept until its fetch has returned";
  EXPECT_EQ(Form1::instances().size(), 1u);
}

// Another pop-up closing while one pop-up's load waits asks for the closed pop-ups to be
// freed; the one whose wait is still on the stack must be kept until the wait returns into
// it (freeing it there is a use-after-free that the sanitizer build reports).
TEST_F(PopupTest, AnotherPopupClosingWhileOnesLoadWaitsKeepsTheWaitingOne) {
  server.delay("/Book/TopDetail.aspx", 300ms);
  Form1* waiting = askForWindow(*main);
  ASSERT_TRUE(waiting);
  bool closedWhileBusy = false;
  int keptWhileWaiting = -1;
  auto closer = Glib::signal_timeout().connect(
      [&] {
        closedWhileBusy = waiting->isBusy();
        waiting->window().destroy();
        Form1* other = askForWindow(*main);
        if (other != nullptr) other->window().destroy();  // never loaded: free to go at once
        testsupport::pumpFor(20ms);  // the freeing the second close asked for runs here
        keptWhileWaiting = Form1::popupCount();
        return false;
      },
      100);
  ASSERT_TRUE(pumpUntil([] { return Form1::popupCount() == 0; }));
  EXPECT_TRUE(closedWhileBusy);
  EXPECT_EQ(keptWhileWaiting, 1) << "the other one freed, the waiting one kept";
  EXPECT_EQ(Form1::instances().size(), 1u);
  EXPECT_EQ(Form1::commandsRunning(), 0);
}

}  // namespace

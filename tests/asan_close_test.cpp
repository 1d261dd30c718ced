// SPDX-License-Identifier: GPL-3.0-or-later

// Closing a window while one of its commands waits for a page: the command ends without
// touching the closed window, and the tool ends only after it. Also runs under
// AddressSanitizer, where touching a freed window would be reported.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <memory>

#include "app/form1.h"
#include "engines/hotlist.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;

// One site at a host that takes the connection and never answers, under time limits of 30 s
// that only a cancelled fetch can beat; the limits are put back when it goes (the fixture
// puts back the endpoints).
struct SilentSite {
  SilentSite(std::u16string Endpoints::*field, std::u16string_view ending) {
    limits.connectTimeout = 30s;
    limits.totalTimeout = 30s;
    ModPub::setFetchLimits(limits);
    Endpoints e = endpoints();
    e.*field = host.base16() + std::u16string(ending);
    setEndpoints(e);
  }
  ~SilentSite() { ModPub::setFetchLimits(before); }
  SilentSite(const SilentSite&) = delete;
  SilentSite& operator=(const SilentSite&) = delete;

  testsupport::IdlePort host{testsupport::IdlePort::Kind::Silent};
  const ModPub::FetchLimits before = ModPub::fetchLimits();
  ModPub::FetchLimits limits;
};

class CloseWhileWaitingTest : public testsupport::SampleSitesWindowTest {
 protected:
  // Closes the window while the command started by run() waits, and checks what the tool's
  // main loop would see at that moment.
  // With ready, the window closes as soon as ready() holds, else after 100 ms.
  void closeDuring(const std::function<void()>& run, const std::function<bool()>& ready = {}) {
    bool closed = false;
    int runningWhenClosed = 0;
    auto closer = Glib::signal_timeout().connect(
        [&] {
          if (ready && !ready()) return true;
          runningWhenClosed = Form1::commandsRunning();
          form->window().destroy();  // as the window's close button does
          closed = true;
          return false;
        },
        ready ? 10 : 100);
    run();
    ASSERT_TRUE(closed);
    EXPECT_EQ(runningWhenClosed, 1) << "the tool must not end while the command waits";
    EXPECT_EQ(Form1::commandsRunning(), 0);
    EXPECT_TRUE(tk::Window::all().empty()) << "the last window is gone: the tool may end";
    EXPECT_TRUE(recorder.messages.empty()) << "nothing is reported on a closed window";
  }
};

TEST_F(CloseWhileWaitingTest, TitleSearch) {
  sites.setDelay("/soshu/Search.aspx", 400ms);
  form->Text1().setText(ModPub::FromUtf8(sample::kSeveralQuery));
  closeDuring([&] { form->Command1_Click(); });
  EXPECT_EQ(form->List1().count(), 0) << "the late page was not listed";
  EXPECT_TRUE(form->PicSo().isVisible()) << "left as it was when the window closed";
  form.reset();
}

TEST_F(CloseWhileWaitingTest, CarryingSiteLookup) {
  form->Text1().setText(ModPub::FromUtf8(sample::kSeveralQuery));
  form->Command1_Click();
  ASSERT_GT(form->List1().count(), 0);
  form->List1().select(0);
  sites.setDelay("/soshu/Book.aspx", 400ms);
  closeDuring([&] { form->List1_DblClick(); });
  EXPECT_EQ(form->List2().count(), 0);
  form.reset();
}

// Closing cancels the window's fetch: the command ends at once and silently, long before
// the fetch's own time limit would have ended it.
TEST_F(CloseWhileWaitingTest, ClosingCancelsAFetchThatWouldNeverBeAnswered) {
  SilentSite silent(&Endpoints::SoShuBase, u"/");
  form->Text1().setText(ModPub::FromUtf8(sample::kSeveralQuery));
  const testsupport::Marker limitNear(
      std::chrono::duration_cast<std::chrono::milliseconds>(silent.limits.totalTimeout / 3));
  closeDuring([&] { form->Command1_Click(); }, [&] { return silent.host.connected(); });
  EXPECT_FALSE(limitNear.reached()) << "the fetch was not cancelled";
  form.reset();
}

TEST_F(CloseWhileWaitingTest, ClosingAPopupCancelsItsHotListFetch) {
  SilentSite silent(&Endpoints::HotListBase, u"");
  // No page kept from the main window's load: the pop-up's load fetches its own.
  engines::ForgetKeptHotList();
  browser::BrowserObject view = nullptr;
  bool cancel = false;
  form->Wb_NewWindow2(view, cancel);
  ASSERT_EQ(Form1::popupCount(), 1);
  Form1* popup = Form1::instances().back();
  // The load waits in a loop of its own, so a timer closes the pop-up during it.
  bool closedWhileBusy = false;
  auto closer = Glib::signal_timeout().connect(
      [&] {
        if (!silent.host.connected()) return true;
        closedWhileBusy = popup->isBusy();
        popup->window().destroy();
        return false;
      },
      10);
  const auto third =
      std::chrono::duration_cast<std::chrono::milliseconds>(silent.limits.totalTimeout / 3);
  const testsupport::Marker limitNear(third);
  EXPECT_TRUE(testsupport::pumpUntil([] { return Form1::popupCount() == 0; }, third))
      << "the pop-up's fetch was not cancelled";
  EXPECT_FALSE(limitNear.reached());
  EXPECT_TRUE(closedWhileBusy);
  EXPECT_EQ(Form1::commandsRunning(), 0);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(CloseWhileWaitingTest, CommandsOnAClosedWindowDoNothing) {
  form->window().destroy();
  form->Text1().setText(ModPub::FromUtf8(sample::kSeveralQuery));
  sites.clearRequests();
  form->Command1_Click();
  form->List1_DblClick();
  EXPECT_TRUE(sites.requests().empty());
  EXPECT_TRUE(recorder.messages.empty());
}

}  // namespace

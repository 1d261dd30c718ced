// Closing a window while one of its commands waits for a page: the command ends without
// touching the closed window, and the tool ends only after it. Also runs under
// AddressSanitizer, where touching a freed window would be reported.

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;

class CloseWhileWaitingTest : public testsupport::SampleSitesWindowTest {
 protected:
  // Closes the window while the command started by run() waits, and checks what the tool's
  // main loop would see at that moment.
  void closeDuring(const std::function<void()>& run) {
    bool closed = false;
    int runningWhenClosed = 0;
    auto closer = Glib::signal_timeout().connect(
        [&] {
          runningWhenClosed = Form1::commandsRunning();
          form->window().destroy();  // as the window's close button does
          closed = true;
          return false;
        },
        100);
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

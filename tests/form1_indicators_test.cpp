// SPDX-License-Identifier: GPL-3.0-or-later

// The search-icon animation and the busy panels' switching by the reading pane.

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/endpoints.h"

namespace {

class IndicatorTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    // The hot list fails at once and the window loads empty.
    ASSERT_NO_FATAL_FAILURE(openWindow(offline()));
    homeLeft = form->ImgSo().left();
    homeTop = form->ImgSo().top();
  }

  std::pair<float, float> offset() const {
    return {form->ImgSo().left() - homeLeft, form->ImgSo().top() - homeTop};
  }

  float homeLeft = 0, homeTop = 0;
};

TEST_F(IndicatorTest, IconCirclesClockwiseAndResumesAfterAPause) {
  EXPECT_EQ(homeLeft, 14400.f);
  EXPECT_EQ(homeTop, 600.f);
  struct Step {
    bool pauseBefore;  // the timer was disabled and enabled again before this tick
    float left, top;   // offset after the tick
    std::int16_t icoNum;
  };
  const Step steps[] = {
      {false, -100, 0, 5},
      {false, -100, -100, 6},
      {false, 0, -100, 7},
      {false, 0, 0, 8},
      {false, -100, 0, 9},
      {false, -100, -100, 10},
      {true, 0, -100, 11},  // after two more ticks
                            // and a pause: right,
                            // then down, home
      {false, 0, 0, 12},
  };
  for (const Step& s : steps) {
    if (s.pauseBefore) {
      form->Timer2().setEnabled(true);
      form->Timer2().setEnabled(false);
      EXPECT_EQ(offset(), std::make_pair(-100.f, -100.f)) << "a pause leaves the icon in place";
    }
    form->Timer2_Timer();
    EXPECT_EQ(form->IcoNum(), s.icoNum);
    EXPECT_EQ(offset(), std::make_pair(s.left, s.top)) << "after IcoNum " << s.icoNum;
    EXPECT_EQ(form->ImgSo().width(), 480.f);
    EXPECT_EQ(form->ImgSo().height(), 480.f);
  }
}

TEST_F(IndicatorTest, CounterWrapsWithoutBreakingTheCycle) {
  form->setIcoNum(32766);  // phase 2 just passed
  form->Timer2_Timer();    // 32767: phase 3, right
  EXPECT_EQ(form->IcoNum(), 32767);
  EXPECT_EQ(offset(), std::make_pair(100.f, 0.f));
  form->Timer2_Timer();  // wraps to -32768: phase 0, down
  EXPECT_EQ(form->IcoNum(), -32768);
  EXPECT_EQ(offset(), std::make_pair(100.f, 100.f));
  form->Timer2_Timer();  // phase 1, left
  EXPECT_EQ(form->IcoNum(), -32767);
  EXPECT_EQ(offset(), std::make_pair(0.f, 100.f));
}

TEST_F(IndicatorTest, TicksArriveWhileTheLoopDispatches) {
  form->Timer2().setEnabled(true);
  EXPECT_TRUE(testsupport::pumpUntil([&] { return form->IcoNum() >= 7; }));
  form->Timer2().setEnabled(false);
  const std::int16_t stopped = form->IcoNum();
  testsupport::pumpFor(std::chrono::milliseconds(450));
  EXPECT_EQ(form->IcoNum(), stopped) << "a disabled timer does not tick";
}

TEST_F(IndicatorTest, NavigateCompleteHidesProgressAndStopsAnimation) {
  form->PicBook().setVisible(true);
  form->Timer2().setEnabled(true);
  form->Wb_NavigateComplete2();
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
  // Again, with both already off: nothing changes, nothing fails.
  form->Wb_NavigateComplete2();
  EXPECT_FALSE(form->PicBook().isVisible());
  EXPECT_FALSE(form->Timer2().isEnabled());
  EXPECT_FALSE(form->PicSo().isVisible());
}

}  // namespace

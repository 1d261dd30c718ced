// SPDX-License-Identifier: GPL-3.0-or-later

// An idle window idles: once a command is over and nothing on screen changes, the main
// window paints no frame at all, whatever the command left behind (an animation still
// running, a panel, a control that queues a redraw or a resize of itself on every frame).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/form1.h"
#include "sample_sites/catalogue.h"
#include "support/gui.h"
#include "support/window_fixture.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpUntil;

// The frames the window's clock runs, counted at the end of each.
class FrameCounter {
 public:
  explicit FrameCounter(Gtk::Widget& window) : clock_(gtk_widget_get_frame_clock(window.gobj())) {
    handler_ = g_signal_connect(
        clock_, "after-paint",
        G_CALLBACK(+[](GdkFrameClock*, gpointer n) { ++*static_cast<long*>(n); }), &frames_);
  }
  ~FrameCounter() { g_signal_handler_disconnect(clock_, handler_); }
  FrameCounter(const FrameCounter&) = delete;
  FrameCounter& operator=(const FrameCounter&) = delete;
  long frames() const { return frames_; }

 private:
  GdkFrameClock* clock_;
  gulong handler_ = 0;
  long frames_ = 0;
};

class IdleWindowTest : public testsupport::SampleSitesWindowTest {
 protected:
  void SetUp() override {
    // The caret is the one thing that changes by itself; a steady one leaves nothing.
    settings_ = gtk_settings_get_default();
    g_object_get(settings_, "gtk-cursor-blink", &blinked_, nullptr);
    g_object_set(settings_, "gtk-cursor-blink", FALSE, nullptr);
    SampleSitesWindowTest::SetUp();
  }
  void TearDown() override {
    SampleSitesWindowTest::TearDown();
    g_object_set(settings_, "gtk-cursor-blink", blinked_, nullptr);
  }

  // Whether the window goes a whole second without a frame, once the command's own
  // aftermath (a list's scroll bar fading, the page's first paints) has passed.
  bool goesStill() {
    FrameCounter counter(form->window().gtk());
    for (int second = 0; second < 20; ++second) {
      const long before = counter.frames();
      testsupport::pumpFor(1s);
      if (counter.frames() == before) return true;
    }
    return false;
  }

  void pick(tk::ListBox& list, const std::u16string& label) {
    for (int i = 0; i < list.count(); ++i) {
      const std::u16string entry = list.item(i);
      if (entry.substr(0, entry.find(u'\t')) == label) {
        list.select(i);
        return;
      }
    }
    list.select(0);
  }

  GtkSettings* settings_ = nullptr;
  gboolean blinked_ = TRUE;
};

TEST_F(IdleWindowTest, NoFrameOnceEachCommandIsOver) {
  const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
  const std::u16string title = u16(book.title);
  ASSERT_TRUE(pumpUntil([&] { return form->LV().count() > 0; })) << "the hot list";
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"load", [] {}},
      {"SoShu search",
       [&] {
         form->Text1().setText(title);
         form->OpSH().setValue(true);
         form->Command1_Click();
       }},
      {"SoShu lookup",
       [&] {
         pick(form->List1(), title);
         form->List1_DblClick();
       }},
      {"SoShu opening",
       [&] {
         form->List2().select(0);
         form->List2_DblClick();
       }},
      {"SoDu search",
       [&] {
         form->OpSD().setValue(true);
         form->Command1_Click();
       }},
      {"SoDu lookup",
       [&] {
         pick(form->List1(), title);
         form->List1_DblClick();
       }},
      {"SoDu opening",
       [&] {
         form->List2().select(0);
         form->List2_DblClick();
       }},
  };
  for (const Step& step : steps) {
    step.run();
    ASSERT_TRUE(pumpUntil([&] { return !form->isBusy() && !form->PicBook().isVisible(); }))
        << step.name;
    ASSERT_TRUE(recorder.messages.empty()) << step.name;
    ASSERT_TRUE(goesStill()) << "frames keep coming after the " << step.name;
    EXPECT_FALSE(form->Timer2().isEnabled()) << step.name;
  }
  EXPECT_GT(form->List2().count(), 0);
  EXPECT_FALSE(form->Wb().currentAddress().empty());
}

}  // namespace

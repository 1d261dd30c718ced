// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The starting point of the window tests: the toolkit, the endpoints the test names, message
// boxes recorded instead of shown, and a main window created and loaded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "support/loopback.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace testsupport {

class WindowTest : public ::testing::Test {
 protected:
  enum class Show { No, Yes };

  // Sets the endpoints, creates the window and runs its load sequence (which fetches the
  // hot list); shows the window when asked. From SetUp(), inside ASSERT_NO_FATAL_FAILURE.
  void openWindow(const Endpoints& e, Show show = Show::No) {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    setEndpoints(e);
    form = std::make_unique<Form1>();
    form->Form_Load();
    if (show == Show::Yes) form->window().show();
  }
  void TearDown() override {
    closePopups();
    form.reset();
    setEndpoints(defaultEndpoints());
  }

  // The built-in endpoints with the hot list where nothing listens: the load is over at once
  // and leaves the hot list empty.
  static Endpoints offline() {
    Endpoints e = defaultEndpoints();
    e.HotListBase = std::u16string(kNothingListens);
    return e;
  }
  // The built-in endpoints with the hot list from this server (see portalTopListPage()).
  static Endpoints hotListFrom(const LoopbackServer& server) {
    Endpoints e = defaultEndpoints();
    e.HotListBase = server.base16();
    return e;
  }

  // After a command, failed or not: no panel up, no animation, nothing running.
  void expectUsable() const {
    EXPECT_FALSE(form->PicSo().isVisible());
    EXPECT_FALSE(form->PicBook().isVisible());
    EXPECT_FALSE(form->Timer2().isEnabled());
    EXPECT_FALSE(form->isBusy());
    EXPECT_EQ(Form1::commandsRunning(), 0);
  }

  static std::u16string u16(std::string_view s) { return ModPub::FromUtf8(s); }
  // The label of a list entry: its text before the TAB.
  static std::u16string label(const std::u16string& entry) {
    return entry.substr(0, entry.find(u'\t'));
  }

  MessageRecorder recorder;
  std::unique_ptr<Form1> form;
};

// A main window loaded and shown against the sample sites on a free port: the starting point
// of every end-to-end test of the engines. The hot list's request is not the test's.
class SampleSitesWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(openWindow(sites.endpoints(), Show::Yes));
    sites.clearRequests();
  }

  sample::SampleSites sites{0};
};

}  // namespace testsupport

#pragma once

// A main window loaded and shown against the sample sites on a free port, with message boxes
// recorded: the starting point of every end-to-end test of the engines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/form1.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace testsupport {

class SampleSitesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    setEndpoints(sites.endpoints());
    form = std::make_unique<Form1>();
    form->Form_Load();
    form->window().show();
    sites.clearRequests();  // the hot list's request is not the test's
  }
  void TearDown() override {
    form.reset();
    setEndpoints(defaultEndpoints());
  }

  static std::u16string u16(std::string_view s) { return ModPub::FromUtf8(s); }
  // The label of a list entry: its text before the TAB.
  static std::u16string label(const std::u16string& entry) {
    return entry.substr(0, entry.find(u'\t'));
  }

  sample::SampleSites sites{0};
  MessageRecorder recorder;
  std::unique_ptr<Form1> form;
};

}  // namespace testsupport

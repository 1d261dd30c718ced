// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The splash window: the tool's name, its version and three lines of help. It comes on screen
// first; the main window then loads behind it, and the first click, key press or press of its
// button gives way to the main window, whether or not the hot list has arrived.

#include <chrono>
#include <memory>
#include <string>

#include "app/form1.h"
#include "app/main_part.h"
#include "app/toolkit.h"

class frmSplash {
 public:
  frmSplash();
  ~frmSplash();
  frmSplash(const frmSplash&) = delete;
  frmSplash& operator=(const frmSplash&) = delete;

  // Runs the load handler: the version line and the title. The window stays hidden.
  void Load();
  void Show();
  // Handles events until the splash has drawn its first frame on screen (or timeout passed).
  bool waitUntilOnScreen(std::chrono::milliseconds timeout);
  // When the first frame was drawn; the epoch before.
  std::chrono::steady_clock::time_point onScreenAt() const { return onScreenAt_; }
  // Loads the main window, hidden, behind the splash: its hot list is fetched from the event
  // loop afterwards. When the splash was dismissed already, the main window shows at once.
  void LoadMainWindow();
  bool isDismissed() const { return dismissed_; }

  tk::Window& window() { return window_; }
  Form1* mainForm() { return main_.get(); }
  // Hands the main window to the caller, who keeps it for the life of the tool.
  ModMain::MainForm takeMainForm() { return std::move(main_); }

  tk::CommandButton& Command1() { return *Command1_; }
  tk::Label& lblProductName() { return *lblProductName_; }
  tk::Label& lblVersion() { return *lblVersion_; }
  tk::Label& Label1() { return *Label1_; }
  tk::Label& Label3() { return *Label3_; }
  tk::Label& Label4() { return *Label4_; }
  tk::Label& Label5() { return *Label5_; }

  // The events that dismiss the window; every one runs Dismiss().
  void Command1_Click() { Dismiss(); }
  void Form_MouseDown() { Dismiss(); }
  void Frame1_MouseDown() { Dismiss(); }
  // With key preview, any key that produces a character. Returns whether it dismissed.
  bool Form_KeyPress(unsigned keyval);
  // A mouse press at a point of the client area (pixels), as the window receives it: on the
  // window or the frame it dismisses, on a label, the picture or the button it does not.
  bool pressAt(double x, double y);

  static std::u16string versionLine();

 private:
  void Dismiss();
  void firstFramePainted();
  void stopWatchingFrames();

  tk::Window window_{tk::Window::Style::Borderless};
  std::unique_ptr<tk::CommandButton> Command1_;
  std::unique_ptr<tk::Frame> Frame1_;
  std::unique_ptr<tk::Label> lblProductName_;
  std::unique_ptr<tk::Label> Label1_;
  std::unique_ptr<tk::Label> Label3_;
  std::unique_ptr<tk::Label> Label4_;
  std::unique_ptr<tk::Label> Label5_;
  std::unique_ptr<tk::PictureBox> Picture1_;
  std::unique_ptr<tk::Label> lblVersion_;
  ModMain::MainForm main_;
  Form1* shownMain_ = nullptr;
  bool loaded_ = false;
  bool dismissed_ = false;
  std::chrono::steady_clock::time_point onScreenAt_{};
  GdkFrameClock* paintClock_ = nullptr;
  gulong paintHandler_ = 0;
};

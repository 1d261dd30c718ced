// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The splash window: the tool's name, its version and three lines of help. Loading it loads
// the main window; the first click, key press or press of its button gives way to it.

#include <memory>
#include <string>

#include "app/form1.h"
#include "app/toolkit.h"

class frmSplash {
 public:
  frmSplash();
  ~frmSplash();
  frmSplash(const frmSplash&) = delete;
  frmSplash& operator=(const frmSplash&) = delete;

  // Creates the window hidden and runs its load handler, which loads the main window.
  void Load();
  void Show() { window_.show(); }
  bool isDismissed() const { return dismissed_; }

  tk::Window& window() { return window_; }
  Form1* mainForm() { return main_.get(); }
  // Hands the main window to the caller, who keeps it for the life of the tool.
  std::unique_ptr<Form1> takeMainForm() { return std::move(main_); }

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
  std::unique_ptr<Form1> main_;
  Form1* shownMain_ = nullptr;
  bool loaded_ = false;
  bool dismissed_ = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/main_part.h"

#include "app/check.h"
#include "app/form1.h"
#include "app/modmain.h"
#include "app/settings_window.h"

namespace {

Form1* loadMainWindow() {
  auto* form = new Form1();
  form->Form_Load(Form1::HotList::Behind);
  return form;
}

void freeWindow(Form1* form) { delete form; }

void freeClosedWindows() {
  Form1::freeClosedPopups();
  SettingsWindow::freeClosed();
}

void warmUpPane(Form1& form, Gtk::Widget& shown) { form.Wb().warmUpWhenShown(shown); }

int runCheck(const std::u16string& title, bool json) {
  // Main runs a check without calling applySettings, so the user agent is set here.
  ModMain::SetUserAgentFromSettings();
  return app::RunCheck(title, json);
}

// Filled by position in MainPart's field order; loadMainWindow and mainWindow share a type, so
// swapping them would still compile.
const ModMain::MainPart kPart{
    &loadMainWindow,    &freeWindow, &Form1::mainWindow,      &Form1::commandsRunning,
    &freeClosedWindows, &warmUpPane, &ModMain::ApplySettings, &runCheck,
};

}  // namespace

// C linkage keeps the name unmangled, so dlsym finds it by this exact string.
extern "C" const ModMain::MainPart* talvenor_main_part() { return &kPart; }

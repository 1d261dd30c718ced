// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The settings window (Ctrl+, in the main window, or a click on the hot list's empty line):
// every setting of the settings table, each checked as the file's values are, with the reason
// beside a value that cannot be used. Save writes the user's settings file and the new values
// apply from the next command.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "web/settings.h"

class SettingsWindow {
 public:
  // Saves into file: the user's settings file unless told otherwise.
  explicit SettingsWindow(std::string file = ModPub::settings::userFile());
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // The one settings window: shown and brought forward, made first when there is none.
  static SettingsWindow& open();
  // The open settings window, or null.
  static SettingsWindow* current();
  // Closes it when it is open.
  static void closeIfOpen();
  // Frees a settings window that was closed; the run calls it while the toolkit is up.
  static void freeClosed();

  tk::Window& window() { return window_; }
  // The row of a setting: its text box (addresses and text), or its options.
  tk::TextBox* textOf(std::string_view group, std::string_view key);
  // Boolean and choice settings: the option with this word ("true", "false", or a choice).
  tk::OptionButton* optionOf(std::string_view group, std::string_view key, std::string_view word);
  // The reason shown beside a setting; empty when its value can be used.
  std::u16string reasonOf(std::string_view group, std::string_view key) const;
  // Why the last Save did not save; empty before.
  std::u16string status() const { return status_->caption(); }

  // Checks every value; when all can be used, writes the file, applies the settings and
  // closes the window. Returns whether it saved.
  bool Save();
  void Cancel();

 private:
  struct Row {
    const ModPub::settings::Setting* setting;
    std::unique_ptr<tk::Label> label;
    std::unique_ptr<tk::TextBox> text;
    std::vector<std::pair<std::string, std::unique_ptr<tk::OptionButton>>> options;
    std::unique_ptr<tk::Label> reason;
  };
  Row* rowOf(std::string_view group, std::string_view key);
  const Row* rowOf(std::string_view group, std::string_view key) const;
  // The value the row holds as the file would; nullopt: the built-in value.
  std::optional<std::string> valueOf(const Row& row) const;
  // Shows why the row's value cannot be used; true when it can.
  bool check(Row& row);

  std::string fileName_;
  tk::Window window_;
  std::vector<Row> rows_;
  std::unique_ptr<tk::CommandButton> save_;
  std::unique_ptr<tk::CommandButton> cancel_;
  std::unique_ptr<tk::Label> status_;
  std::unique_ptr<tk::Label> file_;
};

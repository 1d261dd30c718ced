// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The settings: the file and the environment, read in this one place.
//   $XDG_CONFIG_HOME/talvenor/talvenor.conf, else the first talvenor/talvenor.conf of the
//   system config dirs ($XDG_CONFIG_DIRS, /etc/xdg).
// A key file in GLib's form. An environment variable overrides its key. Every value is
// checked the same way wherever it was written; one that cannot be used is reported with one
// line on stderr (file and line, or the variable) and the next source is taken. The tool
// writes the user's file only when the settings window saves it.
//
// Every key the tool knows stands in table(); adding a key is adding a row there and reading
// it with settingString(), settingBool() or settingNumber().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/endpoints.h"

namespace ModPub::settings {

// What a value is: it decides how the value is checked and how the settings window shows it.
enum class Kind {
  Address,  // an http or https address with a host, no query, fragment or space
  Text,     // one line of header text: no control characters
  Boolean,  // true or false (also 1 or 0)
  Choice,   // one of the words in Setting::choices
  Number,   // a whole number from least to most
};

struct Setting {
  std::string_view group;
  std::string_view key;
  std::string_view environment;  // the variable that overrides it; empty when none
  Kind kind;
  std::u16string_view label;  // what the settings window calls it
  bool builtInBool = false;   // Boolean: the value when nothing says otherwise
  // Choice: the words it takes, separated by "|", the built-in one first.
  std::string_view choices = {};
  long least = 0, most = 0;  // Number: the range
};

// The words of a Choice setting, the built-in one first.
std::vector<std::string_view> choicesOf(const Setting& setting);

// Every setting the tool knows, in the order the settings window shows them.
const std::vector<Setting>& table();
const Setting* find(std::string_view group, std::string_view key);

// Why a value cannot be used, for stderr and for the window; empty when it can.
struct Problem {
  std::string text;       // e.g. "not an http or https address"
  std::u16string window;  // the same, as the settings window says it
  explicit operator bool() const { return !text.empty(); }
};
// Checks a value as written (surrounding spaces already trimmed).
Problem check(const Setting& setting, std::string_view value);

// Where the file is looked for, in order; the first regular file that exists is read.
std::vector<std::string> searchPath();
// The file the settings window writes: the first of searchPath().
std::string userFile();

// Reads the first existing file of path and the environment, and keeps the values that can
// be used for the accessors below. A file that cannot be parsed is dropped as a whole. Every
// problem found — a value that cannot be used, an unknown group or key, a file that is no
// regular file — is one line on stderr. Returns those lines.
std::vector<std::string> load(const std::vector<std::string>& path = searchPath());

// The file load() read; empty when there was none.
const std::string& loadedFile();
// Every line load() and the accessors reported since the last load: what is ignored.
const std::vector<std::string>& ignored();

// The endpoints: built-in values, then the file's [Endpoints] keys, then the environment,
// each as load() checked them. Returns nothing any more (load() reports); kept for callers.
std::vector<std::string> applyEndpoints();

// [Network] UserAgent, or TALVENOR_USER_AGENT when set; nullopt when neither says.
std::optional<std::string> userAgent();

// The value of a known setting, the environment's over the file's; nullopt when neither
// gave one that can be used. Unknown keys give nullopt: they are ignored.
std::optional<std::string> settingString(std::string_view group, std::string_view key);
// A Boolean setting; fallback when neither the environment nor the file says.
bool settingBool(std::string_view group, std::string_view key, bool fallback);
// A Number setting; nullopt when neither the environment nor the file says.
std::optional<long> settingNumber(std::string_view group, std::string_view key);

// Where the value in use comes from.
enum class Source { BuiltIn, File, Environment };
Source sourceOf(std::string_view group, std::string_view key);

// One value the settings window saves; nullopt removes the key, so the built-in value holds.
struct Change {
  const Setting* setting;
  std::optional<std::string> value;
};
// Writes the changes into file (by default userFile()) atomically, through a temporary file
// and a rename; an existing file keeps its comments, its other keys and groups. Then loads
// the settings again from the places the last load() looked at and applies the endpoints, so
// the next command uses them. Returns an empty text, or what went wrong (the file is then as
// it was), said for the settings window: in Chinese, with the system's own words in brackets.
std::string save(const std::vector<Change>& changes, const std::string& file = userFile());

}  // namespace ModPub::settings

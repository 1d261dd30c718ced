// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The settings file, read once at start and never written:
//   $XDG_CONFIG_HOME/talvenor/talvenor.conf, else the first talvenor/talvenor.conf of the
//   system config dirs ($XDG_CONFIG_DIRS, /etc/xdg).
// A key file in GLib's form. An environment variable overrides its key. A value that cannot
// be used is reported with one line on stderr (file, line, key) and keeps its default.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/endpoints.h"

namespace ModPub::settings {

// Where the file is looked for, in order; the first that exists is read.
std::vector<std::string> searchPath();

// Reads the first existing file of path and keeps its values for the accessors below. A file
// that cannot be parsed is dropped as a whole. Returns the lines reported on stderr.
std::vector<std::string> load(const std::vector<std::string>& path = searchPath());

// The file load() read; empty when there was none.
const std::string& loadedFile();

// The endpoints: built-in values, then the file's [Endpoints] keys, then the environment.
// Every value must be an http or https address; one that is not is reported and ignored.
// Returns the lines reported on stderr.
std::vector<std::string> applyEndpoints();

// [Network] UserAgent, or TALVENOR_USER_AGENT when set; nullopt when neither says.
std::optional<std::string> userAgent();

// A key of the loaded file. The value is trimmed; a missing key gives fallback.
std::optional<std::string> settingString(std::string_view group, std::string_view key);
// "true" or "false" (also 1 and 0); anything else is reported once and gives fallback.
bool settingBool(std::string_view group, std::string_view key, bool fallback);

}  // namespace ModPub::settings

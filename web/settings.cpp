// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/settings.h"

#include <glib.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "web/modpub.h"
#include "web/text.h"

namespace ModPub::settings {

namespace {

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

struct Loaded {
  std::string file;
  std::vector<std::string> lines;  // the file's text, kept to say where a key was written
  KeyFilePtr keys{nullptr, &g_key_file_unref};
  std::set<std::string> reported;  // group/key already reported, so each is said once
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// The 1-based line where group/key is set (the last time, as the key file keeps the last),
// 0 when it cannot be told.
int lineOf(std::string_view group, std::string_view key) {
  const Loaded& l = loaded();
  int found = 0;
  std::string current;
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const std::string line = trimmed(l.lines[i]);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      continue;
    }
    if (current != group || line.compare(0, key.size(), key) != 0) continue;
    if (trimmed(std::string_view(line).substr(key.size())).rfind('=', 0) == 0) {
      found = static_cast<int>(i) + 1;
    }
  }
  return found;
}

// GLib names no line when a key file does not parse; the first prefix of the file that
// fails to parse ends at the line at fault.
int firstBadLine(const std::vector<std::string>& lines) {
  std::string prefix;
  for (std::size_t i = 0; i < lines.size() && i < 10000; ++i) {
    prefix += lines[i];
    prefix += '\n';
    KeyFilePtr probe(g_key_file_new(), &g_key_file_unref);
    if (!g_key_file_load_from_data(probe.get(), prefix.data(), prefix.size(), G_KEY_FILE_NONE,
                                   nullptr)) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

std::string where(const std::string& file, int line) {
  return "talvenor: " + file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

void report(std::vector<std::string>& out, std::string line) {
  std::cerr << line << '\n';
  out.push_back(std::move(line));
}

// A value of the file, reported at most once when it cannot be used.
void reportValue(std::vector<std::string>& out, std::string_view group, std::string_view key,
                 const std::string& what) {
  Loaded& l = loaded();
  if (!l.reported.insert(std::string(group) + "/" + std::string(key)).second) return;
  report(out, where(l.file, lineOf(group, key)) + "[" + std::string(group) + "] " +
                  std::string(key) + ": " + what);
}

bool isWebAddress(const std::string& value) {
  // Something must follow the scheme: "http://" alone names no host.
  const std::u16string text = ModPub::FromUtf8(value);
  return ModPub::IsWebAddress(text) && text.find(u"://") != std::u16string::npos &&
         text.size() > text.find(u"://") + 3;
}

bool isHeaderText(const std::string& value) {
  for (const unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::vector<std::string> searchPath() {
  std::vector<std::string> path;
  path.push_back(std::string(g_get_user_config_dir()) + "/talvenor/talvenor.conf");
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir != nullptr; ++dir) {
    path.push_back(std::string(*dir) + "/talvenor/talvenor.conf");
  }
  return path;
}

std::vector<std::string> load(const std::vector<std::string>& path) {
  Loaded& l = loaded();
  l = Loaded{};
  std::vector<std::string> out;
  for (const std::string& file : path) {
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) continue;
    l.file = file;
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file.c_str(), &text, &length, &error)) {
      report(out, where(file, 0) + "cannot read the settings file (" + error->message +
                      "); using the built-in settings");
      g_clear_error(&error);
      return out;
    }
    const std::string contents(text, length);
    g_free(text);
    KeyFilePtr keys(g_key_file_new(), &g_key_file_unref);
    if (!g_key_file_load_from_data(keys.get(), contents.data(), contents.size(), G_KEY_FILE_NONE,
                                   &error)) {
      report(out, where(file, firstBadLine(splitLines(contents))) + "not a settings file (" +
                      error->message + "); using the built-in settings");
      g_clear_error(&error);
      return out;
    }
    l.lines = splitLines(contents);
    l.keys = std::move(keys);
    return out;
  }
  return out;
}

const std::string& loadedFile() { return loaded().file; }

std::optional<std::string> settingString(std::string_view group, std::string_view key) {
  const Loaded& l = loaded();
  if (!l.keys) return std::nullopt;
  const std::string g(group), k(key);
  gchar* value = g_key_file_get_string(l.keys.get(), g.c_str(), k.c_str(), nullptr);
  if (value == nullptr) return std::nullopt;
  std::string result = trimmed(value);
  g_free(value);
  return result;
}

bool settingBool(std::string_view group, std::string_view key, bool fallback) {
  const std::optional<std::string> value = settingString(group, key);
  if (!value) return fallback;
  if (*value == "true" || *value == "1") return true;
  if (*value == "false" || *value == "0") return false;
  std::vector<std::string> out;
  reportValue(out, group, key,
              "not true or false (\"" + *value + "\"); using " + (fallback ? "true" : "false"));
  return fallback;
}

std::vector<std::string> applyEndpoints() {
  std::vector<std::string> out;
  Endpoints e = defaultEndpoints();
  for (const EndpointSetting& s : endpointSettings()) {
    if (const auto value = settingString("Endpoints", s.key)) {
      if (isWebAddress(*value)) {
        e.*s.field = withEnding(ModPub::FromUtf8(*value), s.ending);
      } else {
        reportValue(out, "Endpoints", s.key,
                    "not an http or https address (\"" + *value + "\"); using the built-in value");
      }
    }
    if (const char* value = environment(s.environment)) {
      if (isWebAddress(value)) {
        e.*s.field = withEnding(ModPub::FromUtf8(value), s.ending);
      } else {
        report(out, std::string("talvenor: ") + s.environment +
                        ": not an http or https address (\"" + value + "\"); ignored");
      }
    }
  }
  setEndpoints(std::move(e));
  return out;
}

std::optional<std::string> userAgent() {
  if (const char* value = environment("TALVENOR_USER_AGENT"); value && isHeaderText(value)) {
    return std::string(value);
  }
  const std::optional<std::string> value = settingString("Network", "UserAgent");
  if (!value) return std::nullopt;
  if (!isHeaderText(*value)) {
    std::vector<std::string> out;
    reportValue(out, "Network", "UserAgent", "holds control characters; using the built-in value");
    return std::nullopt;
  }
  return value;
}

}  // namespace ModPub::settings

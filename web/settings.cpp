// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/settings.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "web/text.h"

namespace ModPub::settings {

namespace {

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

// A settings file is a few lines; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// Keeps the tool's settings: values come from the first settings file found, then from environment
// variables, and what neither sets stays built in. Loading clears the shared state, reads the
// file, maps its lines for the reports, lets GLib parse it, checks the known keys against the
// table and lays the environment over the result. The getters read that state, so before a load
// they have only fallbacks to give. Saving checks the changes, rewrites the file, then loads again
// and applies the endpoints.
struct Value {
  std::string text;
  Source source = Source::BuiltIn;
};

// State of the last load, shared by the loaders, the getters and save. A setting missing from
// values is at its built-in value.
struct Loaded {
  std::vector<std::string> path;  // where the last load looked
  // The file the load settled on, set even when it then proved too large, unreadable or malformed;
  // empty when none was found.
  std::string file;
  std::map<std::pair<std::string, std::string>, Value, std::less<>> values;
  std::vector<std::string> reported;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// A value as it goes into a report: in quotes, control characters written as \xNN so that
// a value cannot move the terminal's cursor or split the line.
std::string quoted(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : value) {
    // Unsigned, since a plain char may be negative and the bytes of UTF-8 text would then count as
    // below 0x20. A tab, 0x09, comes out as \x09.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

// What one pass over the file's lines learns: where each group and key stands, and the first
// line GLib's key-file syntax refuses. Linear in the file's length.
struct LineMap {
  int badLine = 0;
  std::vector<std::pair<std::string, int>> groups;  // in order, first line of each
  // Each key of each group, in order of first appearance, with the line that sets it last
  // (the key file keeps the last).
  std::vector<std::pair<std::pair<std::string, std::string>, int>> keys;

  int lineOf(std::string_view group, std::string_view key) const {
    for (const auto& [k, line] : keys) {
      if (k.first == group && k.second == key) return line;
    }
    return 0;
  }
};

bool validGroupName(std::string_view name) {
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return false;
  }
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '[' || c == ']' || g_ascii_iscntrl(c); });
}

// Walks the text beside GLib's own parse because the reports need line numbers. Lines count from
// 1, blank ones and comments included.
LineMap mapLines(std::string_view text) {
  LineMap map;
  std::map<std::pair<std::string, std::string>, std::size_t> keyIndex;
  std::string group;
  bool inGroup = false;
  int number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const bool last = end == text.size();
    start = end + 1;
    ++number;
    // A final newline leaves an empty rest that is not a line of its own: one letter and a newline
    // make one line, not two.
    if (last && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    bool bad = false;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      const std::string_view name =
          close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
      bad = close == std::string_view::npos || !validGroupName(name) ||
            !trimmed(line.substr(close + 1)).empty();
      if (!bad) {
        // A group opened again further down continues under the same name and keeps its first line
        // in groups. A refused header leaves the group before it in force.
        group = std::string(name);
        inGroup = true;
        const bool known = std::any_of(map.groups.begin(), map.groups.end(),
                                       [&](const auto& g) { return g.first == group; });
        if (!known) map.groups.emplace_back(group, number);
      }
    } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos && inGroup) {
      const std::string key = trimmed(line.substr(0, eq));
      bad = key.empty() || !g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr);
      if (!bad) {
        auto [at, inserted] = keyIndex.emplace(std::make_pair(group, key), map.keys.size());
        if (inserted) {
          map.keys.push_back({{group, key}, number});
        } else {
          map.keys[at->second].second = number;
        }
      }
    } else {
      bad = true;
    }
    if (bad && map.badLine == 0) map.badLine = number;
  }
  return map;
}

std::string where(const std::string& file, int line) {
  return "talvenor: " + file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": ";
}

std::string named(const Setting& s) {
  return "[" + std::string(s.group) + "] " + std::string(s.key);
}

// Sends a line to stderr, to the state behind ignored() and to the caller's list. It must run
// after load's reset, which would wipe the stored copy.
void report(std::vector<std::string>& out, std::string line) {
  std::cerr << line << '\n';
  loaded().reported.push_back(line);
  out.push_back(std::move(line));
}

Problem problem(std::string text, std::u16string window) {
  return Problem{std::move(text), std::move(window)};
}

bool hasControl(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

// An empty Problem means the address is acceptable. Control characters and spaces are looked for
// before parsing, so they get a message of their own.
Problem addressProblem(std::string_view value) {
  if (hasControl(value)) return problem("holds control characters", u"不能含控制字符");
  if (value.find(' ') != std::string_view::npos) {
    return problem("an address with a space", u"网址不能含空格");
  }
  const std::string text(value);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return problem("not an http or https address", u"不是 http 或 https 网址");
  // What the checks need is taken out before the unref, which may free the strings the getters
  // point into.
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool hasHost = host != nullptr && *host != '\0';
  const bool hasQuery = g_uri_get_query(uri) != nullptr;
  const bool hasFragment = g_uri_get_fragment(uri) != nullptr;
  g_uri_unref(uri);
  if (g_ascii_strcasecmp(scheme.c_str(), "http") != 0 &&
      g_ascii_strcasecmp(scheme.c_str(), "https") != 0) {
    return problem("not an http or https address", u"不是 http 或 https 网址");
  }
  if (!hasHost) return problem("an address without a host", u"网址缺少主机名");
  if (hasQuery) return problem("an address with a query (\"?\")", u"网址不能带查询部分（?…）");
  if (hasFragment) return problem("an address with a fragment (\"#\")", u"网址不能带片段（#…）");
  return {};
}

std::optional<bool> parseBool(std::string_view value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

std::optional<long> parseNumber(std::string_view value, long least, long most) {
  const std::string text(value);
  char* end = nullptr;
  // strtol tells an overflow from a genuine extreme value only through errno, so an older error
  // must be cleared first.
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // The number must reach the end of the text, so 512x is refused whole instead of read as 512.
  // With bounds 256 and 1048576, 255 fails and 256 passes.
  if (text.empty() || *end != '\0' || errno != 0 || number < least || number > most) {
    return std::nullopt;
  }
  return number;
}

// Reads a regular file without ever blocking on it: a FIFO or a device is not waited for.
enum class ReadResult { Missing, Read, NotRegular, TooLarge, Failed };
ReadResult readRegularFile(const std::string& file, std::string& text, std::string& why) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // No file, or a path that runs through something other than a folder, is an ordinary absence.
    // Other errors, such as a lack of permission, count as a failure.
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::Missing;
    why = std::strerror(errno);
    return ReadResult::Failed;
  }
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the file read. A folder can be opened
  // for reading too and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadResult::NotRegular;
  }
  text.clear();
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested after each chunk, so the text passes the limit by at most one buffer. A file of
    // exactly 1 MiB is still accepted.
    if (text.size() > kMaxFileBytes) {
      ::close(fd);
      return ReadResult::TooLarge;
    }
  }
  ::close(fd);
  return ReadResult::Read;
}

// An unset variable, an empty one and a setting without a variable name all give null, so an empty
// variable does not override the file.
const char* environment(std::string_view name) {
  if (name.empty()) return nullptr;
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The file's keys: the known ones checked and kept, every other one reported.
void takeFile(const std::string& file, GKeyFile* keys, const LineMap& lines,
              std::vector<std::string>& out) {
  Loaded& l = loaded();
  // Groups and keys are walked one after the other; their messages wait here with line numbers and
  // are sorted, so the reports follow the file from top to bottom.
  std::vector<std::pair<int, std::string>> lines_out;
  for (const auto& [group, line] : lines.groups) {
    const bool known = std::any_of(table().begin(), table().end(),
                                   [&](const Setting& s) { return s.group == group; });
    if (!known)
      lines_out.emplace_back(line, where(file, line) + "[" + group + "]: unknown group, ignored");
  }
  for (const auto& [k, line] : lines.keys) {
    const Setting* s = find(k.first, k.second);
    const bool groupKnown = std::any_of(table().begin(), table().end(),
                                        [&](const Setting& t) { return t.group == k.first; });
    if (s == nullptr) {
      // A key in an unknown group adds no message of its own, since the one for the group covers
      // it.
      if (groupKnown) {
        lines_out.emplace_back(
            line, where(file, line) + "[" + k.first + "] " + k.second + ": unknown key, ignored");
      }
      continue;
    }
    gchar* raw = g_key_file_get_string(keys, s->group.data(), s->key.data(), nullptr);
    if (raw == nullptr) continue;
    const std::string value = trimmed(raw);
    g_free(raw);
    if (const Problem p = check(*s, value)) {
      lines_out.emplace_back(line, where(file, line) + named(*s) + ": " + p.text + " (" +
                                       quoted(value) + "); using the built-in value");
      continue;
    }
    l.values[{std::string(s->group), std::string(s->key)}] = Value{value, Source::File};
  }
  std::stable_sort(lines_out.begin(), lines_out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [line, text] : lines_out) report(out, std::move(text));
}

// Runs after the file is taken: an accepted variable replaces the file's value, a refused one
// leaves it standing, and the report says which value stays in use.
void takeEnvironment(std::vector<std::string>& out) {
  Loaded& l = loaded();
  for (const Setting& s : table()) {
    const char* raw = environment(s.environment);
    if (raw == nullptr) continue;
    const std::string value = trimmed(raw);
    const auto key = std::make_pair(std::string(s.group), std::string(s.key));
    if (const Problem p = check(s, value)) {
      const bool fromFile = l.values.count(key) != 0;
      report(out, "talvenor: " + std::string(s.environment) + ": " + named(s) + ": " + p.text +
                      " (" + quoted(value) + "); using " +
                      (fromFile ? "the settings file's value" : "the built-in value"));
      continue;
    }
    l.values[key] = Value{value, Source::Environment};
  }
}

}  // namespace

// A setting has to have a row here to be recognised: takeFile ignores other keys and find returns
// null for them. Pointers to rows stay valid, as the vector is built once and is constant. An
// empty third column means that no environment variable sets the value.
const std::vector<Setting>& table() {
  static const std::vector<Setting> rows = {
      {"Endpoints", "SoShuBase", "TALVENOR_SOSHU_BASE", Kind::Address, u"搜书引擎网址"},
      {"Endpoints", "SoDuSearchBase", "TALVENOR_SODU_SEARCH_BASE", Kind::Address, u"搜读引擎网址"},
      {"Endpoints", "SoDuCatalogueLinkPrefix", "TALVENOR_SODU_CATALOGUE_LINK_PREFIX", Kind::Address,
       u"搜读目录链接前缀"},
      {"Endpoints", "HotListBase", "TALVENOR_HOTLIST_BASE", Kind::Address, u"热门小说网站"},
      {"Network", "UserAgent", "TALVENOR_USER_AGENT", Kind::Text, u"浏览器标识（User-Agent）"},
      {"Reading", "ContentBlocking", "", Kind::Boolean, u"拦截广告", true},
      {"Reading", "NightMode", "", Kind::Boolean, u"夜间模式", false},
      // The reader view's characters: as the page has them, or converted from Simplified.
      {"Reading", "Script", "", Kind::Choice, u"简繁转换", false,
       "original|traditional|taiwan|hongkong"},
      // Past it a page is stopped; the least is what a web process needs to show a page.
      {"Reading", "MemoryLimitMiB", "", Kind::Number, u"页面内存上限（MiB）", false, "", 256,
       1L << 20},
      // Searches send the title in Simplified characters, what the aggregators index.
      {"Search", "FoldToSimplified", "", Kind::Boolean, u"繁体书名按简体搜索", false},
  };
  return rows;
}

const Setting* find(std::string_view group, std::string_view key) {
  for (const Setting& s : table()) {
    if (s.group == group && s.key == key) return &s;
  }
  return nullptr;
}

// The file, the environment and save all go through here, so their values obey the same rules. An
// empty result means accepted. Blanks are not trimmed here; the loaders do that beforehand.
Problem check(const Setting& setting, std::string_view value) {
  switch (setting.kind) {
    case Kind::Address:
      return addressProblem(value);
    case Kind::Text:
      if (hasControl(value)) return problem("holds control characters", u"不能含控制字符");
      return {};
    case Kind::Boolean:
      if (!parseBool(value)) return problem("not true or false", u"只能是 true 或 false");
      return {};
    case Kind::Choice: {
      const auto words = choicesOf(setting);
      if (std::find(words.begin(), words.end(), value) != words.end()) return {};
      std::string all;
      for (const auto word : words) all += (all.empty() ? "" : ", ") + std::string(word);
      return problem("not one of " + all, u"只能是 " + ModPub::FromUtf8(all) + u" 之一");
    }
    case Kind::Number:
      if (!parseNumber(value, setting.least, setting.most)) {
        const std::string least = std::to_string(setting.least);
        const std::string most = std::to_string(setting.most);
        return problem("not a whole number from " + least + " to " + most,
                       u"只能是 " + ModPub::FromUtf8(least) + u" 到 " + ModPub::FromUtf8(most) +
                           u" 之间的整数");
      }
      return {};
  }
  return {};
}

// The views point into the setting's choices and last only as long as that text. In
// original|traditional the bar is at 8, so the first word is 8 characters long and 9 are dropped
// before the next. Empty choices give no words.
std::vector<std::string_view> choicesOf(const Setting& setting) {
  std::vector<std::string_view> words;
  std::string_view rest = setting.choices;
  while (!rest.empty()) {
    const auto bar = rest.find('|');
    words.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return words;
}

// The order matters: load stops at the first file it finds, so the user's file hides the system
// ones completely instead of being merged with them.
std::vector<std::string> searchPath() {
  std::vector<std::string> path;
  path.push_back(userFile());
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir != nullptr; ++dir) {
    path.push_back(std::string(*dir) + "/talvenor/talvenor.conf");
  }
  return path;
}

std::string userFile() { return std::string(g_get_user_config_dir()) + "/talvenor/talvenor.conf"; }

// Starts from nothing, so values of an earlier load do not linger. It does not set the endpoints:
// applyEndpoints must follow for them to take effect.
std::vector<std::string> load(const std::vector<std::string>& path) {
  Loaded& l = loaded();
  l = Loaded{};
  l.path = path;
  std::vector<std::string> out;
  for (const std::string& file : path) {
    std::string contents, why;
    const ReadResult read = readRegularFile(file, contents, why);
    if (read == ReadResult::Missing) continue;
    if (read == ReadResult::NotRegular) {
      report(out, where(file, 0) + "not a regular file; skipped");
      continue;
    }
    // From here on the search is over: a file that is too large, unreadable or malformed is
    // reported, and no later file is tried in its place.
    l.file = file;
    if (read == ReadResult::TooLarge) {
      report(out, where(file, 0) + "larger than " + std::to_string(kMaxFileBytes / 1024) +
                      " KiB, not a settings file; using the built-in settings");
      break;
    }
    if (read == ReadResult::Failed) {
      report(out, where(file, 0) + "cannot read the settings file (" + why +
                      "); using the built-in settings");
      break;
    }
    const LineMap lines = mapLines(contents);
    KeyFilePtr keys(g_key_file_new(), &g_key_file_unref);
    GError* error = nullptr;
    // GLib takes the file whole or not at all, so one bad line means that none of its values are
    // used. badLine, mapped beforehand, gives the report its line.
    if (!g_key_file_load_from_data(keys.get(), contents.data(), contents.size(), G_KEY_FILE_NONE,
                                   &error)) {
      report(out, where(file, lines.badLine) + "not a settings file (" + error->message +
                      "); using the built-in settings");
      g_clear_error(&error);
      break;
    }
    takeFile(file, keys.get(), lines, out);
    break;
  }
  // Runs even when no file was found or the file was refused, so variables still count then.
  takeEnvironment(out);
  return out;
}

const std::string& loadedFile() { return loaded().file; }

const std::vector<std::string>& ignored() { return loaded().reported; }

// Nothing means that no accepted value came from the file or the environment, and the caller
// supplies the default. An empty string is a value that was set.
std::optional<std::string> settingString(std::string_view group, std::string_view key) {
  const Loaded& l = loaded();
  const auto it = l.values.find(std::make_pair(std::string(group), std::string(key)));
  if (it == l.values.end()) return std::nullopt;
  return it->second.text;
}

bool settingBool(std::string_view group, std::string_view key, bool fallback) {
  const std::optional<std::string> value = settingString(group, key);
  if (!value) return fallback;
  // A stored Boolean setting has passed check, so this fallback matters only for a key of another
  // kind.
  return parseBool(*value).value_or(fallback);
}

std::optional<long> settingNumber(std::string_view group, std::string_view key) {
  const Setting* s = find(group, key);
  const std::optional<std::string> value = settingString(group, key);
  if (s == nullptr || !value) return std::nullopt;
  return parseNumber(*value, s->least, s->most);
}

Source sourceOf(std::string_view group, std::string_view key) {
  const Loaded& l = loaded();
  const auto it = l.values.find(std::make_pair(std::string(group), std::string(key)));
  return it == l.values.end() ? Source::BuiltIn : it->second.source;
}

std::vector<std::string> applyEndpoints() {
  // Starting from the defaults sends an endpoint that is no longer set back to its built-in
  // address after a reload.
  Endpoints e = defaultEndpoints();
  for (const EndpointSetting& s : endpointSettings()) {
    if (const auto value = settingString("Endpoints", s.key)) {
      e.*s.field = withEnding(ModPub::FromUtf8(*value), s.ending);
    }
  }
  setEndpoints(std::move(e));
  return {};
}

std::optional<std::string> userAgent() { return settingString("Network", "UserAgent"); }

// Gives an empty string on success and a message for the window otherwise. Nothing is written
// until all changes have passed check, so a refused value leaves the file untouched.
std::string save(const std::vector<Change>& changes, const std::string& file) {
  KeyFilePtr keys(g_key_file_new(), &g_key_file_unref);
  GError* error = nullptr;
  std::string contents, why;
  switch (readRegularFile(file, contents, why)) {
    case ReadResult::Missing:
      break;
    case ReadResult::Read:
      // The file's comments and translations are kept, so they survive a save along with the keys
      // that changes does not name. A malformed file is refused instead of overwritten.
      if (!g_key_file_load_from_data(
              keys.get(), contents.data(), contents.size(),
              static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
              &error)) {
        std::string message = std::string("设置文件的格式不对（") + error->message + "）";
        g_clear_error(&error);
        return message;
      }
      break;
    case ReadResult::NotRegular:
      return "设置文件 " + file + " 不是普通文件";
    case ReadResult::TooLarge:
      return "设置文件 " + file + " 太大";
    case ReadResult::Failed:
      return "无法读取设置文件 " + file + "（" + why + "）";
  }
  for (const Change& c : changes) {
    if (c.value) {
      if (const Problem p = check(*c.setting, *c.value)) {
        return named(*c.setting) + "：" + ModPub::ToUtf8(p.window);
      }
    }
  }
  for (const Change& c : changes) {
    const std::string group(c.setting->group), key(c.setting->key);
    if (c.value) {
      g_key_file_set_string(keys.get(), group.c_str(), key.c_str(), c.value->c_str());
    } else {
      // A change without a value removes the key, so the file no longer sets it. The error is not
      // asked for, because a key that is already absent needs no removing.
      g_key_file_remove_key(keys.get(), group.c_str(), key.c_str(), nullptr);
    }
  }
  gsize length = 0;
  gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
  const std::string folder = file.substr(0, file.rfind('/'));
  std::string result;
  if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    result = "无法创建文件夹 " + folder + "（" + std::strerror(errno) + "）";
  } else if (
      // A temporary file beside it, then a rename: the file is whole or as it was.
      !g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    result = std::string("无法写入设置文件（") + error->message + "）";
    g_clear_error(&error);
  }
  g_free(data);
  if (!result.empty()) return result;
  // A copy, since load resets the state this list lives in and would clear its own argument. The
  // default path serves a save made before any load.
  const std::vector<std::string> path = loaded().path.empty() ? searchPath() : loaded().path;
  // Loading comes first because applyEndpoints reads its result. A valid environment variable
  // still wins over the value just saved.
  load(path);
  applyEndpoints();
  return {};
}

}  // namespace ModPub::settings

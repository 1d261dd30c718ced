// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/check_report.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

namespace app {
namespace {

// Text from the sites as it may go to a terminal: control characters (C0, DEL and C1) are
// written as \xNN or \u00NN, so a remote title cannot move the cursor, retitle the
// terminal or end the line.
std::string printable(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      // High four bits first, then the low four: the escape byte 0x1b comes out as \x1b.
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else if (b == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      const auto c = static_cast<unsigned char>(utf8[++i]);
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      // Everything else passes byte by byte, so multi-byte characters such as Chinese ones stay
      // whole.
      out.push_back(utf8[i]);
    }
  }
  return out;
}

// Columns on a terminal, East Asian wide characters taking two.
std::size_t displayWidth(std::string_view utf8) {
  std::size_t width = 0;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Invalid (-1) or cut-off (-2) UTF-8 counts one column and advances one byte, which keeps
      // the loop moving to the end on any input.
      ++width;
      ++p;
      continue;
    }
    width += g_unichar_iswide(c) ? 2 : 1;
    p = g_utf8_next_char(p);
  }
  return width;
}

// Fills up to width columns, not bytes. "ok" at 6 gets four spaces; text that already fills the
// width gets one, so that two columns never touch.
std::string padded(std::string text, std::size_t width) {
  const std::size_t w = displayWidth(text);
  text.append(w < width ? width - w : 1, ' ');
  return text;
}

std::string countText(const CheckStep& s) {
  std::string unit = s.unit;
  // Drops the plural s for exactly one: "1 title", but "0 titles" and "12 titles".
  if (s.count == 1 && !unit.empty() && unit.back() == 's') unit.pop_back();
  return std::to_string(s.count) + " " + unit;
}

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  return buffer;
}

// "layout: ..." for what the engines could not read; a fetch failure or an error status
// first, the engines' words after it.
std::string failureText(const CheckFailure& f) {
  if (f.kind == "layout" || f.kind == "error" || f.kind == "no address") {
    // These kinds read well in front of their message, as in "layout: missing marker ...".
    return f.kind + ": " + f.message;
  }
  // Only layout errors set a step, and a layout kind has returned above, so here an error status
  // replaced it: "HTTP 503, layout: missing marker ...". Without a step the message goes in
  // brackets, as in "unreachable (...)".
  if (!f.step.empty()) return f.kind + ", layout: " + f.message;
  return f.kind + " (" + f.message + ")";
}

}  // namespace

// Only a Fail counts against the run: ok, skip, skip passes, and so does a report without steps.
bool CheckReport::passed() const {
  return std::none_of(steps.begin(), steps.end(),
                      [](const CheckStep& s) { return s.status == StepStatus::Fail; });
}

// Gives the first step of that name, or null when none was filed. The pointer goes into steps and
// holds only until that vector changes.
const CheckStep* CheckReport::step(std::string_view name) const {
  for (const CheckStep& s : steps) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const char* statusWord(StepStatus s) {
  switch (s) {
    case StepStatus::Ok:
      return "ok";
    case StepStatus::Fail:
      return "FAIL";
    case StepStatus::Skip:
      return "skip";
  }
  return "skip";
}

std::string stepUrl(const CheckStep& s) {
  // A failing step is known by the page it failed on, if there is one; otherwise by its first
  // fetch, and by empty text when it fetched nothing.
  if (s.status == StepStatus::Fail && !s.failure.url.empty()) return s.failure.url;
  return s.fetches.empty() ? std::string() : s.fetches.front().url;
}

void PrintCheckText(std::ostream& out, const CheckReport& report) {
  for (std::string_view line : report.ignoredSettings) {
    // The prefix is ten characters long. The loop variable is a view of its own, so trimming it
    // leaves the report's line as it was.
    if (line.starts_with("talvenor: ")) line.remove_prefix(10);
    out << "ignored  " << printable(line) << '\n';
  }
  out << "title  " << printable(report.title) << "  (" << report.titleSource << ")\n";
  int ok = 0, fail = 0, skipped = 0;
  for (const CheckStep& s : report.steps) {
    // The widths fit the longest entries: FAIL takes 4 of 6 columns, and "SoShu catalogue" 15 of
    // 17.
    std::string line = padded(statusWord(s.status), 6) + padded(s.name, 17);
    if (s.status == StepStatus::Skip) {
      line += printable(s.reason);
      ++skipped;
    } else {
      std::string what;
      if (s.status == StepStatus::Fail) {
        what = failureText(s.failure);
        ++fail;
      } else {
        if (s.count >= 0) what = countText(s);
        // Two spaces part the count from what was found, and none are added when the step counts
        // nothing.
        if (!s.found.empty()) what += (what.empty() ? "" : "  ") + s.found;
        if (s.fetches.size() > 1) what += "  (" + std::to_string(s.fetches.size()) + " pages)";
        ++ok;
      }
      line +=
          padded(printable(what), 28) + padded(secondsText(s.seconds), 8) + printable(stepUrl(s));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
  out << (fail == 0 ? "passed" : "FAILED") << ": " << ok << " ok, " << fail << " failed, "
      << skipped << " skipped  " << secondsText(report.seconds) << '\n';
}

void PrintCheckReport(std::ostream& out, const CheckReport& report, bool json) {
  if (json) {
    PrintCheckJson(out, report);
  } else {
    PrintCheckText(out, report);
  }
  out.flush();
}

}  // namespace app

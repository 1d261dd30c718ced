// SPDX-License-Identifier: GPL-3.0-or-later

// The check's report as one JSON object.

#include <cstdio>

#include "app/check_report.h"
#include "web/text.h"

namespace app {
namespace {

using ModPub::ToUtf8;

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  return buffer;
}

}  // namespace

void PrintCheckJson(std::ostream& out, const CheckReport& report) {
  int ok = 0, fail = 0, skipped = 0;
  for (const CheckStep& s : report.steps) {
    (s.status == StepStatus::Ok ? ok : s.status == StepStatus::Fail ? fail : skipped) += 1;
  }
  out << "{\"status\":" << jsonString(report.passed() ? "ok" : "fail")
      << ",\"title\":" << jsonString(report.title)
      << ",\"titleSource\":" << jsonString(report.titleSource)
      << ",\"seconds\":" << jsonNumber(report.seconds)
      << ",\"endpoints\":{\"SoShuBase\":" << jsonString(ToUtf8(report.endpoints.SoShuBase))
      << ",\"SoDuSearchBase\":" << jsonString(ToUtf8(report.endpoints.SoDuSearchBase))
      << ",\"SoDuCatalogueLinkPrefix\":"
      << jsonString(ToUtf8(report.endpoints.SoDuCatalogueLinkPrefix))
      << ",\"HotListBase\":" << jsonString(ToUtf8(report.endpoints.HotListBase))
      << "},\"counts\":{\"steps\":" << report.steps.size() << ",\"ok\":" << ok
      << ",\"failed\":" << fail << ",\"skipped\":" << skipped << "},\"steps\":[";
  for (std::size_t i = 0; i < report.steps.size(); ++i) {
    const CheckStep& s = report.steps[i];
    out << (i == 0 ? "" : ",") << "{\"name\":" << jsonString(s.name) << ",\"status\":"
        << jsonString(s.status == StepStatus::Fail ? "fail" : statusWord(s.status));
    if (s.status == StepStatus::Skip) {
      out << ",\"reason\":" << jsonString(s.reason) << "}";
      continue;
    }
    out << ",\"seconds\":" << jsonNumber(s.seconds);
    if (s.count >= 0) out << ",\"count\":" << s.count << ",\"unit\":" << jsonString(s.unit);
    if (!s.found.empty()) out << ",\"found\":" << jsonString(s.found);
    out << ",\"url\":" << jsonString(stepUrl(s)) << ",\"fetches\":[";
    for (std::size_t k = 0; k < s.fetches.size(); ++k) {
      const CheckFetch& f = s.fetches[k];
      out << (k == 0 ? "" : ",") << "{\"url\":" << jsonString(f.url) << ",\"status\":" << f.status
          << ",\"seconds\":" << jsonNumber(f.seconds) << ",\"chars\":" << f.chars;
      if (!f.failure.empty()) out << ",\"failure\":" << jsonString(f.failure);
      out << "}";
    }
    out << "]";
    if (s.status == StepStatus::Fail) {
      const CheckFailure& f = s.failure;
      out << ",\"failure\":{\"kind\":" << jsonString(f.kind)
          << ",\"message\":" << jsonString(f.message) << ",\"url\":" << jsonString(f.url)
          << ",\"status\":" << f.status;
      if (!f.engine.empty()) out << ",\"engine\":" << jsonString(f.engine);
      if (!f.page.empty()) out << ",\"page\":" << jsonString(f.page);
      if (!f.step.empty()) out << ",\"step\":" << jsonString(f.step);
      if (!f.marker.empty()) out << ",\"marker\":" << jsonString(f.marker);
      if (!f.fault.empty()) out << ",\"fault\":" << jsonString(f.fault);
      if (!f.description.empty()) out << ",\"description\":" << jsonString(f.description);
      if (!f.detail.empty()) out << ",\"detail\":" << jsonString(f.detail);
      out << "}";
    }
    out << "}";
  }
  out << "]}\n";
}

}  // namespace app

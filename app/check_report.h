// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What talvenor --check found, step by step, and its printouts: one line per step, or one
// JSON object for monitoring.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "web/endpoints.h"
#include "web/modpub.h"

namespace app {

// One page fetched during a step.
struct CheckFetch {
  std::string url;
  int status = 0;         // HTTP status, 0 when no answer came
  double seconds = 0;     // from request to the whole body
  std::size_t chars = 0;  // length of the decoded text
  std::string failure;    // the fetch failure's kind ("unreachable" ...), empty when it came
};

struct CheckFailure {
  // "unreachable", "connection broken", "no answer", "malformed reply", "too large", "cut short",
  // "redirect refused", "not fetchable",
  // "HTTP 503" (an error status whose page the engine could not read), "layout", "no address",
  // "error" (anything else).
  std::string kind;
  std::string message;  // one line: what failed, in the engines' words
  std::string url;      // the page it happened on
  std::optional<ModPub::FetchFailure> fetch;
  int status = 0;  // HTTP status of that page, 0 when there was no answer
  // Layout failures: which engine, page, step and marker, what the step could not do
  // ("missing marker "…""), the line the window shows and the full detail for stderr.
  std::string engine, page, step, marker;
  std::string fault, description, detail;
};

enum class StepStatus { Ok, Fail, Skip };

struct CheckStep {
  std::string name;
  StepStatus status = StepStatus::Skip;
  int count = -1;      // titles or sites found; -1 where the step counts nothing
  std::string unit;    // "titles" or "sites" where count is set
  std::string found;   // the address resolved, or the message the window would have shown
  std::string reason;  // why a step was skipped
  double seconds = 0;
  std::vector<CheckFetch> fetches;
  CheckFailure failure;  // set when status is Fail
};

struct CheckReport {
  std::string title;        // what both engines searched for
  std::string titleSource;  // "argument", "hot list" or "fixed"
  Endpoints endpoints;      // the settings the check ran with
  // Every setting the check runs without, one line each as stderr said it at load.
  std::vector<std::string> ignoredSettings;
  std::vector<CheckStep> steps;
  double seconds = 0;

  bool passed() const;
  int exitStatus() const { return passed() ? 0 : 1; }
  const CheckStep* step(std::string_view name) const;
};

// One line per step (or, with json, one JSON object) on out.
void PrintCheckReport(std::ostream& out, const CheckReport& report, bool json);

// The two printouts PrintCheckReport chooses between, and what both say of a step.
void PrintCheckText(std::ostream& out, const CheckReport& report);
void PrintCheckJson(std::ostream& out, const CheckReport& report);
// "ok", "FAIL" or "skip".
const char* statusWord(StepStatus s);
// The page a step is known by: the first it fetched, or the failing one.
std::string stepUrl(const CheckStep& s);

}  // namespace app

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Turns a maintained filter list into WebKit's content-blocker rules at build time. The
// network rules come as declarative JSON rules (urlFilter, regexFilter, initiatorDomains,
// resourceTypes, domainType, priority; actions block and allow); the element-hiding rules
// come from the list's own text (`##selector`, `domains##selector`, `domains#@#selector`).
// A rule WebKit cannot express is counted with the reason and left out, never guessed at.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _JsonObject JsonObject;

namespace filters {

struct Trigger {
  std::string urlFilter;  // WebKit's regular expression subset
  bool caseSensitive = false;
  std::vector<std::string> ifDomain, unlessDomain;  // "*host": the host and its subdomains
  std::vector<std::string> resourceType, loadType;
  bool operator==(const Trigger&) const = default;
};

struct Rule {
  Trigger trigger;
  std::string action;    // "block", "ignore-previous-rules" or "css-display-none"
  std::string selector;  // css-display-none only
  bool operator==(const Rule&) const = default;
};

// What one rule of a list became: WebKit rules, or the reason it has none.
struct Outcome {
  std::vector<Rule> rules;
  std::string skipped;  // empty when converted
  int priority = 1;     // the list's own order of precedence; higher wins
};

// A declarative urlFilter ("||ads.example^", "|http://x/*.js|", "/banner/*") as a WebKit
// url-filter; nullopt with the reason in why when it has no WebKit form.
std::optional<std::string> urlFilterRegex(std::string_view filter, std::string* why);
// A regexFilter, when it stays within WebKit's subset (no alternation, no counted
// repetition, no look-around); \d and (?: are rewritten.
std::optional<std::string> regexFilterRegex(std::string_view regex, std::string* why);

// One declarative network rule.
Outcome convertNetworkRule(JsonObject* rule);
// The same from its JSON text (for tests and messages).
Outcome convertNetworkRuleText(std::string_view json);

// Counts what a conversion did, by reason, with one example of each.
struct Report {
  int read = 0;
  int converted = 0;
  std::map<std::string, int> skipped;
  std::map<std::string, std::string> example;
  int leftOut = 0;  // expressible, but outside the part of the list that was asked for
  void note(const std::string& reason, std::string_view text);
  int skippedTotal() const;
  std::string summary(std::string_view name) const;  // several lines, for the build output
};

// The element-hiding rules of a list's text. Exceptions (`#@#`) become unless-domain of the
// rules they except; forms WebKit cannot apply (extended CSS, scriptlets, CSS injection,
// HTML filtering, wildcard domains) are reported. Network lines are left to the JSON rules.
std::vector<Rule> convertHidingRules(std::string_view listText, Report& report);

// How much of a list to take: all of it, or only the rules that block a host on every site
// (the ad networks and trackers) with the list's exceptions, for the large global lists
// whose other rules serve sites far from this tool's.
enum class Scope { Whole, HostsEverywhere };

// A whole declarative ruleset file's text: network rules ordered by precedence (an allow
// after the blocks it overrides), then the hiding rules of the list text it carries.
struct Converted {
  std::vector<Rule> rules;
  Report report;
  std::string title, version;  // from the list's header
};
Converted convertRuleset(std::string_view rulesetJson, Scope scope = Scope::Whole);

// WebKit's content-blocker JSON for rules.
std::string toWebKitJson(const std::vector<Rule>& rules);

}  // namespace filters

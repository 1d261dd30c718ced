// SPDX-License-Identifier: GPL-3.0-or-later

#include "filters/convert.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

namespace filters {
namespace {

// Turns declarative network rules and the hiding rules of a text filter list into WebKit content
// rules, and writes those as JSON. convertRuleset runs the whole path: it parses the ruleset,
// passes its rules through convertNetworkRule, sorts the results by precedence and, unless the
// scope stops it there, appends what convertHidingRules makes of the list text carried in a rule's
// metadata. A rule that cannot be expressed is left out with a reason, tallied in the one Report
// both kinds share. The order of the resulting rules carries meaning, so toWebKitJson writes them
// exactly as given.
bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds A to Z only, whatever the locale, and leaves the bytes of UTF-8 sequences alone.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Characters that are not part of a host name, path word or number: the list syntax's "^".
constexpr char kSeparator[] = "[^a-zA-Z0-9_.%-]";

// Escapes c where it would act as a regular expression operator, so "a.com" comes out as "a\.com"
// and its dot matches only a dot.
void appendLiteral(std::string& out, char c) {
  static constexpr std::string_view special = "\\.+?()[]{}$|^*";
  if (special.find(c) != std::string_view::npos) out += '\\';
  out += c;
}

// A null object, an absent member and an empty array all give an empty list, so a rule without a
// condition can be passed straight in. The strings are copied because the originals belong to the
// parser's tree.
std::vector<std::string> stringArray(JsonObject* o, const char* member) {
  std::vector<std::string> out;
  if (o == nullptr || !json_object_has_member(o, member)) return out;
  JsonArray* a = json_object_get_array_member(o, member);
  if (a == nullptr) return out;
  for (guint i = 0; i < json_array_get_length(a); ++i) {
    const char* s = json_array_get_string_element(a, i);
    if (s != nullptr) out.emplace_back(s);
  }
  return out;
}

// The node takes its own reference to o, so releasing it here leaves the rule's tree intact. The
// text from json_to_string is ours to free once copied.
std::string nodeText(JsonObject* o) {
  JsonNode* node = json_node_alloc();
  json_node_init_object(node, o);
  gchar* text = json_to_string(node, FALSE);
  std::string out = text;
  g_free(text);
  json_node_unref(node);
  return out;
}

// Declarative resource types as WebKit's; an empty string for one WebKit has no name for.
std::string webkitType(std::string_view type) {
  static const std::map<std::string_view, std::string_view> names = {
      {"main_frame", "document"}, {"sub_frame", "document"},   {"stylesheet", "style-sheet"},
      {"script", "script"},       {"image", "image"},          {"font", "font"},
      {"object", "other"},        {"xmlhttprequest", "fetch"}, {"ping", "ping"},
      {"csp_report", "other"},    {"media", "media"},          {"websocket", "websocket"},
      {"other", "other"},
  };
  const auto it = names.find(type);
  return it == names.end() ? std::string() : std::string(it->second);
}

// The set that excludedResourceTypes is subtracted from; a type missing here would be lost from
// each rule that only excludes.
constexpr std::array<const char*, 13> kAllTypes = {
    "main_frame",     "sub_frame", "stylesheet", "script", "image",     "font", "object",
    "xmlhttprequest", "ping",      "csp_report", "media",  "websocket", "other"};

// The WebKit types of a rule; nullopt when it names only types WebKit cannot tell apart.
std::optional<std::vector<std::string>> resourceTypes(JsonObject* condition) {
  std::vector<std::string> listed = stringArray(condition, "resourceTypes");
  const std::vector<std::string> excluded = stringArray(condition, "excludedResourceTypes");
  if (listed.empty() && excluded.empty()) return std::vector<std::string>{};
  // WebKit rules can only list types, so an exclusion becomes the list of the rest. Excluding
  // "script" and "image" leaves 11 of the 13 names, which the set below folds into 8 WebKit types,
  // since both frame kinds become "document" and three names become "other".
  if (listed.empty()) {
    for (const char* t : kAllTypes) {
      if (std::find(excluded.begin(), excluded.end(), t) == excluded.end()) listed.emplace_back(t);
    }
  }
  std::set<std::string> types;
  for (const std::string& t : listed) {
    const std::string w = webkitType(t);
    if (!w.empty()) types.insert(w);
  }
  // An empty list must not be returned here: toWebKitJson leaves empty lists out, and a rule
  // without resource types applies to all of them.
  if (types.empty()) return std::nullopt;
  return std::vector<std::string>(types.begin(), types.end());
}

// The leading "*" makes WebKit match the domain and its subdomains: "Example.com" becomes
// "*example.com". One unusable name fails the whole list, because dropping just that name would
// change the pages the rule covers: fewer for an if-domain list, more for an unless-domain list.
std::optional<std::vector<std::string>> domainsWithSubdomains(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& d : in) {
    if (d.empty() || !isAscii(d) || d.find('*') != std::string::npos) return std::nullopt;
    out.push_back("*" + lower(d));
  }
  return out;
}

// "||host^" or "||host": the host, else empty.
std::string plainHost(std::string_view filter) {
  // "||Ads.example.com^" gives "ads.example.com", while "||example.com/ads" gives nothing because
  // of the slash. An empty result is the only sign of failure, so callers test for it.
  if (!filter.starts_with("||")) return {};
  std::string_view host = filter.substr(2);
  if (host.ends_with('^')) host.remove_suffix(1);
  if (host.empty()) return {};
  for (char c : host) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return {};
  }
  return lower(host);
}

// A block of a whole host on every page, or any exception.
bool hostEverywhere(JsonObject* rule) {
  JsonObject* action = json_object_get_object_member(rule, "action");
  const std::string type =
      action != nullptr ? json_object_get_string_member_with_default(action, "type", "") : "";
  // Exceptions are kept whatever they cover; without them, a host block that was kept would also
  // hit the requests the list means to let through.
  if (type == "allow" || type == "allowAllRequests") return true;
  if (type != "block" || !json_object_has_member(rule, "condition")) return false;
  JsonObject* condition = json_object_get_object_member(rule, "condition");
  if (json_object_has_member(condition, "initiatorDomains") ||
      json_object_has_member(condition, "excludedInitiatorDomains")) {
    return false;
  }
  return !plainHost(json_object_get_string_member_with_default(condition, "urlFilter", "")).empty();
}

}  // namespace

std::optional<std::string> urlFilterRegex(std::string_view filter, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (!isAscii(filter)) return fail("non-ASCII address pattern");
  std::string out;
  std::size_t i = 0;
  bool inHost = false;  // still in the host part of a "||" pattern
  if (filter.starts_with("||")) {
    // The host or one of its subdomains: after the scheme, any labels and a dot, or none.
    out = "^[a-z][a-z0-9.+-]*://([^/:]*\\.)?";
    i = 2;
    inHost = true;
  } else if (filter.starts_with("|")) {
    out = "^";
    i = 1;
  }
  for (; i < filter.size(); ++i) {
    const char c = filter[i];
    const bool last = i + 1 == filter.size();
    if (c == '*') {
      // The expression is searched for anywhere in the address, so a star at either end adds
      // nothing and is dropped: "*ads*" becomes "ads", while "a*b" becomes "a.*b".
      if (!last && !out.empty()) out += ".*";
      inHost = false;
    } else if (c == '^') {
      if (inHost) {
        // Addresses reach the blocker normalised: a host is always followed by ":" or "/".
        out += "[:/]";
      } else if (last) {
        // A separator or the end of the address.
        out += std::string("(") + kSeparator + ".*)?$";
      } else {
        out += kSeparator;
      }
      inHost = false;
    } else if (c == '|' && last) {
      out += '$';
    } else {
      // Any of these ends the host, so in "||a.com/ads^" the final "^" is treated as a separator
      // in the path and may also match the end of the address.
      if (c == '/' || c == ':' || c == '?') inHost = false;
      appendLiteral(out, c);
    }
  }
  // Filters such as "", "*" and "|" constrain nothing and leave no usable expression, so they
  // become the pattern that matches every address.
  if (out.empty() || out == "^") out = ".*";
  return out;
}

// Rewrites a regular expression into the smaller syntax WebKit's rules accept, or refuses it with
// a reason. "^https?://ads\d+\.(?:a|b)" is refused for its alternatives, while
// "^https?://ads\d+\.(?:net)" becomes "^https?://ads[0-9]+\.(net)". Inside brackets the operators
// are ordinary characters, so inClass has to be tracked for them to be copied unchanged.
std::optional<std::string> regexFilterRegex(std::string_view regex, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (!isAscii(regex)) return fail("non-ASCII address pattern");
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < regex.size(); ++i) {
    const char c = regex[i];
    if (c == '\\') {
      if (i + 1 >= regex.size()) return fail("regular expression ends in a backslash");
      const char n = regex[++i];
      // Inside brackets only the bare range may be added, as a nested "[0-9]" would end the class
      // early: "[\d.]" becomes "[0-9.]". Other letters and digits after a backslash are refused,
      // and escaped punctuation keeps its backslash.
      if (n == 'd') {
        out += inClass ? "0-9" : "[0-9]";
      } else if (std::isalnum(static_cast<unsigned char>(n))) {
        return fail("regular expression with a character class escape or back-reference");
      } else {
        out += '\\';
        out += n;
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      out += c;
      continue;
    }
    switch (c) {
      case '[':
        inClass = true;
        out += c;
        break;
      case '|':
        return fail("regular expression with alternatives");
      case '{':
        return fail("regular expression with counted repetition");
      case '(':
        // A group that does not capture matches the same addresses as a plain one, and
        // back-references are refused above, so the extra capture changes nothing. The step of 2
        // plus the loop's own skips all of "(?:".
        if (regex.substr(i).starts_with("(?:")) {
          out += '(';
          i += 2;
        } else if (regex.substr(i).starts_with("(?")) {
          return fail("regular expression with look-around or flags");
        } else {
          out += c;
        }
        break;
      case '*':
      case '+':
      case '?':
        out += c;
        // A lazy quantifier finds an address whenever the greedy one does: WebKit has only
        // the greedy kind.
        if (i + 1 < regex.size() && regex[i + 1] == '?') ++i;
        break;
      case '^':
        if (i != 0) return fail("regular expression anchored inside");
        out += c;
        break;
      case '$':
        if (i + 1 != regex.size()) return fail("regular expression anchored inside");
        out += c;
        break;
      default:
        out += c;
    }
  }
  if (inClass) return fail("regular expression with an open bracket");
  return out;
}

// Converts one rule into zero or more WebKit rules; a non-empty skipped means it was refused. The
// JSON object is only read and stays with its parser, while the outcome holds copies.
Outcome convertNetworkRule(JsonObject* rule) {
  Outcome o;
  // The rules are cleared because a request domain can fail after earlier ones have already added
  // theirs, and a refused rule must not be half applied.
  auto skip = [&](std::string reason) {
    o.rules.clear();
    o.skipped = std::move(reason);
    return o;
  };
  if (json_object_has_member(rule, "priority")) {
    o.priority = static_cast<int>(json_object_get_int_member(rule, "priority"));
  }
  JsonObject* action = json_object_get_object_member(rule, "action");
  JsonObject* condition = json_object_has_member(rule, "condition")
                              ? json_object_get_object_member(rule, "condition")
                              : nullptr;
  if (action == nullptr) return skip("rule without an action");
  const std::string type = json_object_get_string_member_with_default(action, "type", "");

  // The mere presence of one of these conditions refuses the rule. Ignoring it would widen the
  // rule: a block limited to "post" by requestMethods would stop every method.
  for (const char* unsupported :
       {"requestMethods", "excludedRequestMethods", "tabIds", "excludedTabIds", "responseHeaders",
        "excludedResponseHeaders", "excludedRequestDomains", "topDomains", "excludedTopDomains"}) {
    if (condition != nullptr && json_object_has_member(condition, unsupported)) {
      return skip(std::string("condition ") + unsupported);
    }
  }

  Trigger t;
  const std::string urlFilter =
      condition != nullptr ? json_object_get_string_member_with_default(condition, "urlFilter", "")
                           : "";
  const std::string regexFilter = condition != nullptr ? json_object_get_string_member_with_default(
                                                             condition, "regexFilter", "")
                                                       : "";

  if (type == "allowAllRequests") {
    // Everything a page of the host loads is let through: ignore the rules before it there.
    const std::string host = plainHost(urlFilter);
    if (host.empty() || !regexFilter.empty()) return skip("page exception not for a plain host");
    // The host moves from the address to the page: "||example.com^" becomes the address pattern
    // ".*" with if-domain "*example.com", so the exception reaches what the page loads from other
    // hosts too.
    t.urlFilter = ".*";
    t.ifDomain = {"*" + host};
    o.rules.push_back(Rule{t, "ignore-previous-rules", ""});
    return o;
  }
  std::string actionType;
  if (type == "block") {
    actionType = "block";
  } else if (type == "allow") {
    actionType = "ignore-previous-rules";
  } else {
    // Redirects, header changes and a missing type all end here, the type becoming part of the
    // reason, as in "action redirect".
    return skip("action " + type);
  }

  std::string why;
  // A regular expression takes precedence over an address filter. With neither present,
  // urlFilterRegex gets an empty filter and returns ".*", leaving the other conditions to narrow
  // the rule.
  if (!regexFilter.empty()) {
    auto re = regexFilterRegex(regexFilter, &why);
    if (!re) return skip(why);
    t.urlFilter = *re;
  } else {
    auto re = urlFilterRegex(urlFilter, &why);
    if (!re) return skip(why);
    t.urlFilter = *re;
  }
  if (condition != nullptr) {
    t.caseSensitive =
        json_object_get_boolean_member_with_default(condition, "isUrlFilterCaseSensitive", FALSE);
    auto types = resourceTypes(condition);
    if (!types) return skip("only resource types without a WebKit kind");
    t.resourceType = *types;
    const std::string party =
        json_object_get_string_member_with_default(condition, "domainType", "");
    if (party == "firstParty") t.loadType = {"first-party"};
    if (party == "thirdParty") t.loadType = {"third-party"};
    const auto in = stringArray(condition, "initiatorDomains");
    const auto out = stringArray(condition, "excludedInitiatorDomains");
    // A WebKit trigger takes either if-domain or unless-domain, not both, so such a rule has no
    // equivalent. convertHidingRules refuses the same mix.
    if (!in.empty() && !out.empty()) return skip("pages both named and excepted");
    auto ifDomain = domainsWithSubdomains(in);
    auto unlessDomain = domainsWithSubdomains(out);
    if (!ifDomain || !unlessDomain) return skip("page domain WebKit cannot name");
    t.ifDomain = *ifDomain;
    t.unlessDomain = *unlessDomain;
  }

  const auto requestDomains = stringArray(condition, "requestDomains");
  if (!requestDomains.empty()) {
    // Only the hosts named: one rule per host, its host pattern before the address pattern.
    if (!regexFilter.empty()) return skip("request domains with a regular expression");
    // An anchored pattern already fixes the start of the address, which is where the host pattern
    // has to go.
    if (urlFilter.starts_with("|")) return skip("request domains with an anchored address pattern");
    for (const std::string& d : requestDomains) {
      std::string hostWhy;
      auto host = urlFilterRegex("||" + d + "^", &hostWhy);
      if (!host) return skip(hostWhy);
      // Each host's rule starts as a copy of the finished trigger, so the resource types, party
      // and page domains settled above hold for all of them.
      Trigger each = t;
      each.urlFilter =
          urlFilter.empty() || t.urlFilter == ".*"
              ? *host
              : *host + ".*" + (t.urlFilter.starts_with("^") ? t.urlFilter.substr(1) : t.urlFilter);
      o.rules.push_back(Rule{each, actionType, ""});
    }
    return o;
  }
  o.rules.push_back(Rule{t, actionType, ""});
  return o;
}

// Converts a single rule given as text. Unlike convertRuleset it does not throw on bad input but
// reports it through skipped, as it does a rule that cannot be expressed. The outcome owns its
// strings, so the parser can be released before returning.
Outcome convertNetworkRuleText(std::string_view json) {
  JsonParser* parser = json_parser_new();
  GError* error = nullptr;
  Outcome o;
  if (!json_parser_load_from_data(parser, json.data(), static_cast<gssize>(json.size()), &error)) {
    o.skipped = std::string("not JSON: ") + error->message;
    g_clear_error(&error);
  } else if (JsonNode* root = json_parser_get_root(parser); JSON_NODE_HOLDS_OBJECT(root)) {
    o = convertNetworkRule(json_node_get_object(root));
  } else {
    o.skipped = "not a JSON object";
  }
  g_object_unref(parser);
  return o;
}

// The count before the increment is zero only for a reason's first rule, which becomes its
// example, cut to 160 bytes. Both maps thus hold the same reasons, which summary relies on when it
// calls example.at, as that throws for an absent key.
void Report::note(const std::string& reason, std::string_view text) {
  if (skipped[reason]++ == 0) example[reason] = std::string(text.substr(0, 160));
}

int Report::skippedTotal() const {
  int n = 0;
  for (const auto& [reason, count] : skipped) n += count;
  return n;
}

std::string Report::summary(std::string_view name) const {
  std::string out =
      std::string(name) + ": " + std::to_string(read) + " rules read, " +
      std::to_string(converted) + " converted, " + std::to_string(skippedTotal()) +
      " not expressible in WebKit's rules and left out" +
      (leftOut > 0 ? ", " + std::to_string(leftOut) + " not taken (site or path rules)"
                   : std::string()) +
      "\n";
  std::vector<std::pair<int, std::string>> byCount;
  for (const auto& [reason, count] : skipped) byCount.emplace_back(count, reason);
  // Sorting through reverse iterators puts the largest count first; equal counts then list their
  // reasons in reverse alphabetical order.
  std::sort(byCount.rbegin(), byCount.rend());
  for (const auto& [count, reason] : byCount) {
    out += "  " + std::to_string(count) + " " + reason + ", e.g. " + example.at(reason) + "\n";
  }
  return out;
}

namespace {

// Extended selectors of the lists' own, which no browser's CSS knows.
bool extendedSelector(std::string_view s) {
  for (std::string_view p :
       {":has-text(", ":contains(", ":-abp-", ":matches-css", ":xpath(", ":upward(", ":remove(",
        ":style(", ":matches-attr(", ":matches-property(", ":min-text-length(", ":watch-attr(",
        ":others(", ":if(", ":if-not(", ":nth-ancestor(", ":matches-media(", ":matches-path("}) {
    if (s.find(p) != std::string_view::npos) return true;
  }
  return false;
}

// Tells a hiding rule's page list from an address pattern that happens to contain a marker. Empty
// text passes, as in "##.ad", which names no page. Bytes from 0x80 up pass too, so a rule with a
// non-ASCII domain is counted and reported instead of being taken for a network rule.
bool domainListText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ',' || c == '~' ||
           c == '-' || c == '*' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  });
}

// Empty pieces are dropped, so "a.com,,b.com" gives two strings and callers may take front() of
// each piece unchecked. The pieces are copies and do not depend on s.
std::vector<std::string> split(std::string_view s, char by) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find(by, start), s.size());
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A parsed hiding rule waiting for the exceptions. Its domains already have the "*example.com"
// form of the triggers, those written with "~" going to notDomains; text keeps the original line
// for the report.
struct Hiding {
  std::vector<std::string> domains, notDomains;
  std::string selector;
  std::string text;
};

}  // namespace

// Works in two passes, since an exception may stand after the rule it limits: the first collects
// rules and exceptions, the second combines them by selector. With "b.com#@#.ad" in the list,
// "a.com,b.com##.ad" keeps only "*a.com" in if-domain, and "##.ad" gets "*b.com" in unless-domain.
// A bare "#@#.ad" removes both.
std::vector<Rule> convertHidingRules(std::string_view listText, Report& report) {
  // Markers of the rule kinds, longest first so "#@?#" is not read as "#@#".
  static const std::vector<std::pair<std::string_view, const char*>> markers = {
      {"#@$?#", "CSS injection"}, {"#$?#", "CSS injection"}, {"#@?#", "extended CSS"},
      {"#?#", "extended CSS"},    {"#@$#", "CSS injection"}, {"#$#", "CSS injection"},
      {"#@%#", "script"},         {"#%#", "script"},         {"$@$", "HTML filtering"},
      {"$$", "HTML filtering"},   {"#@#", nullptr},          {"##", nullptr},
  };
  std::vector<Hiding> rules;
  std::map<std::string, std::vector<std::string>> exceptions;  // selector -> domains
  std::set<std::string> exceptedEverywhere;
  std::size_t start = 0;
  while (start < listText.size()) {
    std::size_t end = listText.find('\n', start);
    if (end == std::string_view::npos) end = listText.size();
    std::string_view line = listText.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '!' || line.front() == '[') continue;
    std::size_t at = std::string_view::npos;
    std::string_view marker;
    const char* kind = nullptr;
    for (const auto& [m, k] : markers) {
      const std::size_t p = line.find(m);
      // The leftmost marker decides, so in a.com##a[href*="$$"] the "##" at 5 beats the "$$" found
      // before it in the table. At equal positions the strict comparison keeps the earlier table
      // entry.
      if (p != std::string_view::npos && p < at) {
        at = p;
        marker = m;
        kind = k;
      }
    }
    if (at == std::string_view::npos) continue;  // a network rule: the JSON has it
    const std::string_view domains = line.substr(0, at);
    if (!domainListText(domains)) continue;  // "#" inside an address pattern
    std::string_view selector = line.substr(at + marker.size());
    // Counting starts only here, after network rules and comments are passed over; the network
    // rules were already counted from the JSON.
    ++report.read;
    if (kind != nullptr) {
      report.note(kind, line);
      continue;
    }
    // Script and HTML rules of this style share the "##" and "#@#" markers with plain CSS, and
    // only the start of the selector tells them apart.
    if (selector.starts_with("^") || selector.starts_with("+js")) {
      report.note(selector.starts_with("^") ? "HTML filtering" : "script", line);
      continue;
    }
    if (extendedSelector(selector)) {
      report.note("extended CSS", line);
      continue;
    }
    Hiding h;
    h.selector = std::string(selector);
    h.text = std::string(line);
    bool usable = !selector.empty();
    for (const std::string& d : split(domains, ',')) {
      // "~Example.com" is stored in notDomains as "*example.com". One name that cannot be used,
      // such as "example.*", spoils the line, but the loop runs on and the flag is checked
      // afterwards, so the line is noted just once.
      const bool negated = d.front() == '~';
      const std::string name = lower(negated ? d.substr(1) : d);
      if (name.empty() || !isAscii(name) || name.find('*') != std::string::npos) usable = false;
      (negated ? h.notDomains : h.domains).push_back("*" + name);
    }
    if (!usable) {
      report.note("page domain WebKit cannot name", line);
      continue;
    }
    if (marker == "#@#") {
      if (h.domains.empty()) {
        exceptedEverywhere.insert(h.selector);
      } else {
        auto& list = exceptions[h.selector];
        list.insert(list.end(), h.domains.begin(), h.domains.end());
      }
      // An exception produces no WebKit rule of its own, so converted can exceed the number of
      // rules returned.
      ++report.converted;  // it shapes the rules it excepts
      continue;
    }
    if (!h.domains.empty() && !h.notDomains.empty()) {
      report.note("pages both named and excepted", line);
      continue;
    }
    rules.push_back(std::move(h));
  }

  std::vector<Rule> out;
  std::set<std::pair<std::string, std::vector<std::string>>> seen;
  for (Hiding& h : rules) {
    if (exceptedEverywhere.count(h.selector) != 0) {
      report.note("excepted everywhere", h.text);
      continue;
    }
    const auto ex = exceptions.find(h.selector);
    Rule r;
    r.action = "css-display-none";
    r.selector = h.selector;
    r.trigger.urlFilter = ".*";
    if (!h.domains.empty()) {
      for (const std::string& d : h.domains) {
        if (ex == exceptions.end() ||
            std::find(ex->second.begin(), ex->second.end(), d) == ex->second.end()) {
          r.trigger.ifDomain.push_back(d);
        }
      }
      // A rule whose named pages are all excepted has to go: with an empty if-domain list,
      // toWebKitJson would write no page limit and the selector would be hidden everywhere.
      if (r.trigger.ifDomain.empty()) {
        report.note("excepted on every page it names", h.text);
        continue;
      }
    } else {
      r.trigger.unlessDomain = h.notDomains;
      if (ex != exceptions.end()) {
        r.trigger.unlessDomain.insert(r.trigger.unlessDomain.end(), ex->second.begin(),
                                      ex->second.end());
      }
      // std::unique removes only neighbouring duplicates, hence the sort. "~a.com##.ad" together
      // with "a.com#@#.ad" puts "*a.com" in the list twice.
      std::sort(r.trigger.unlessDomain.begin(), r.trigger.unlessDomain.end());
      r.trigger.unlessDomain.erase(
          std::unique(r.trigger.unlessDomain.begin(), r.trigger.unlessDomain.end()),
          r.trigger.unlessDomain.end());
    }
    const auto key = std::make_pair(
        r.selector, r.trigger.ifDomain.empty() ? r.trigger.unlessDomain : r.trigger.ifDomain);
    if (!seen.insert(key).second) {
      ++report.converted;  // the same rule twice
      continue;
    }
    ++report.converted;
    out.push_back(std::move(r));
  }
  return out;
}

// Throws std::runtime_error when the text is not JSON or its root is not an array; a single rule
// that fails is only noted in the report. The parser is released by hand before each throw, so any
// new early exit up to its release has to do the same.
Converted convertRuleset(std::string_view rulesetJson, Scope scope) {
  Converted c;
  JsonParser* parser = json_parser_new();
  GError* error = nullptr;
  if (!json_parser_load_from_data(parser, rulesetJson.data(),
                                  static_cast<gssize>(rulesetJson.size()), &error)) {
    const std::string what = std::string("ruleset is not JSON: ") + error->message;
    g_clear_error(&error);
    g_object_unref(parser);
    throw std::runtime_error(what);
  }
  JsonNode* root = json_parser_get_root(parser);
  if (!JSON_NODE_HOLDS_ARRAY(root)) {
    g_object_unref(parser);
    throw std::runtime_error("ruleset is not a JSON array");
  }
  JsonArray* list = json_node_get_array(root);
  std::string text;
  struct Ordered {
    int priority;
    bool allow;
    std::size_t index;
    Rule rule;
  };
  std::vector<Ordered> network;
  for (guint i = 0; i < json_array_get_length(list); ++i) {
    JsonObject* rule = json_array_get_object_element(list, i);
    if (rule == nullptr) continue;
    // The list's own text rides along in the first rule's metadata.
    if (json_object_has_member(rule, "metadata")) {
      JsonObject* meta = json_object_get_object_member(rule, "metadata");
      if (meta != nullptr && json_object_has_member(meta, "rawFilterList")) {
        text = json_object_get_string_member(meta, "rawFilterList");
      }
    }
    // The list text is taken before the scope check, so a left-out rule still supplies the title
    // and version. From here each counted rule ends as left out, skipped or converted, which keeps
    // the report's totals adding up.
    ++c.report.read;
    if (scope == Scope::HostsEverywhere && !hostEverywhere(rule)) {
      ++c.report.leftOut;
      continue;
    }
    Outcome o = convertNetworkRule(rule);
    if (!o.skipped.empty()) {
      c.report.note(o.skipped, nodeText(json_object_get_object_member(rule, "condition")));
      continue;
    }
    // Counts the source rule once, however many WebKit rules its request domains produced.
    ++c.report.converted;
    for (Rule& r : o.rules) {
      const bool allow = r.action == "ignore-previous-rules";
      network.push_back(Ordered{o.priority, allow, network.size(), std::move(r)});
    }
  }
  g_object_unref(parser);
  // WebKit applies rules in order and a later ignore-previous-rules undoes the earlier ones:
  // rising precedence, and at equal precedence the exceptions after the blocks.
  std::stable_sort(network.begin(), network.end(), [](const Ordered& a, const Ordered& b) {
    // Given a block and an exception of priority 1 and a block of priority 2, the order is block
    // 1, exception 1, block 2: the exception undoes the first block and the second stays in force.
    // The sort is stable, so rules that tie keep the list's order.
    if (a.priority != b.priority) return a.priority < b.priority;
    return !a.allow && b.allow;
  });
  for (Ordered& o : network) c.rules.push_back(std::move(o.rule));

  // The title and version are looked for only in the first 4096 bytes; if one is repeated there,
  // the last wins. The prefixes are 9 and 11 characters long, matching the offsets taken.
  for (std::string_view line : split(text.substr(0, 4096), '\n')) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("! Title: ")) c.title = line.substr(9);
    if (line.starts_with("! Version: ")) c.version = line.substr(11);
  }
  if (scope == Scope::HostsEverywhere) return c;
  // Hiding rules come last, where no network exception can undo them.
  std::vector<Rule> hiding = convertHidingRules(text, c.report);
  c.rules.insert(c.rules.end(), std::make_move_iterator(hiding.begin()),
                 std::make_move_iterator(hiding.end()));
  return c;
}

// Writes the rules as one JSON array in the order given; no rules give an empty array. Each begin
// call needs its matching end, or the builder's root is incomplete.
std::string toWebKitJson(const std::vector<Rule>& rules) {
  JsonBuilder* b = json_builder_new();
  json_builder_begin_array(b);
  auto strings = [b](const char* name, const std::vector<std::string>& values) {
    // An empty list means no restriction, so the member is left out altogether.
    if (values.empty()) return;
    json_builder_set_member_name(b, name);
    json_builder_begin_array(b);
    for (const std::string& v : values) json_builder_add_string_value(b, v.c_str());
    json_builder_end_array(b);
  };
  for (const Rule& r : rules) {
    json_builder_begin_object(b);
    json_builder_set_member_name(b, "trigger");
    json_builder_begin_object(b);
    json_builder_set_member_name(b, "url-filter");
    json_builder_add_string_value(b, r.trigger.urlFilter.c_str());
    if (r.trigger.caseSensitive) {
      json_builder_set_member_name(b, "url-filter-is-case-sensitive");
      json_builder_add_boolean_value(b, TRUE);
    }
    strings("if-domain", r.trigger.ifDomain);
    strings("unless-domain", r.trigger.unlessDomain);
    strings("resource-type", r.trigger.resourceType);
    strings("load-type", r.trigger.loadType);
    json_builder_end_object(b);
    json_builder_set_member_name(b, "action");
    json_builder_begin_object(b);
    json_builder_set_member_name(b, "type");
    json_builder_add_string_value(b, r.action.c_str());
    if (!r.selector.empty()) {
      json_builder_set_member_name(b, "selector");
      json_builder_add_string_value(b, r.selector.c_str());
    }
    json_builder_end_object(b);
    json_builder_end_object(b);
  }
  json_builder_end_array(b);
  // The root and the generated text belong to the caller, so both are released here along with the
  // builder and generator, after the text is copied.
  JsonNode* root = json_builder_get_root(b);
  JsonGenerator* g = json_generator_new();
  json_generator_set_root(g, root);
  gchar* text = json_generator_to_data(g, nullptr);
  std::string out = text;
  g_free(text);
  g_object_unref(g);
  json_node_unref(root);
  g_object_unref(b);
  return out;
}

}  // namespace filters

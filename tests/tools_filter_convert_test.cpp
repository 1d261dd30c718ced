// SPDX-License-Identifier: GPL-3.0-or-later

// The filter-list converter: each rule form of the lists turns into a WebKit rule that matches
// the addresses the list means and no others, or is reported as one WebKit cannot express.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filters/convert.h"

namespace {

// WebKit's url-filter subset is plain ECMAScript; like WebKit, a pattern is searched for
// anywhere in the address unless anchored, and letter case counts only when asked.
bool matches(const filters::Trigger& t, const std::string& url) {
  // Filters ignore case unless the trigger says otherwise. The search is unanchored, so a pattern
  // such as "/ads" may match in the middle of an address, and "^" or "$" in the converted pattern
  // does the pinning.
  auto flags = std::regex::ECMAScript;
  if (!t.caseSensitive) flags |= std::regex::icase;
  return std::regex_search(url, std::regex(t.urlFilter, flags));
}

struct AddressCase {
  const char* filter;
  std::vector<const char*> hits, misses;
};

TEST(FilterConvert, AddressPatternsMatchWhatTheListMeans) {
  // In the lists "||" starts at a host name or one of its subdomains, "|" pins an end of the
  // address, "*" spans any text and "^" is a separator or the end. So "||pos.baidu.com^" takes
  // a.pos.baidu.com:8443 but not pos.baidu.com.evil.cn, where a dot follows, nor an address that
  // has the host in its path. "/js/gg.js^" takes the bare address, "?v=3" and "#a", but not
  // ".jsx".
  const std::vector<AddressCase> cases = {
      {"||pos.baidu.com^",
       {"http://pos.baidu.com/s?hei=250", "https://a.pos.baidu.com:8443/x",
        "http://POS.baidu.com/"},
       {"http://pos.baidu.com.evil.cn/", "http://xpos.baidu.com/",
        "http://site.cn/?u=pos.baidu.com/", "http://site.cn/pos.baidu.com/"}},
      {"||cpro.baidustatic.com/cpro/ui/",
       {"http://cpro.baidustatic.com/cpro/ui/c.js", "https://x.cpro.baidustatic.com/cpro/ui/cm.js"},
       {"http://cpro.baidustatic.com/other/cpro/ui/c.js",
        "http://cpro.baidustatic.community/cpro/ui/"}},
      {"/js/gg.js^",
       {"http://novel.cn/js/gg.js", "http://novel.cn/js/gg.js?v=3", "http://novel.cn/js/gg.js#a"},
       {"http://novel.cn/js/gg.jsx", "http://novel.cn/js/gg_js"}},
      {"|https://ad.example/x.js|",
       {"https://ad.example/x.js"},
       {"https://ad.example/x.js?1", "http://b.example/?https://ad.example/x.js"}},
      {"/ads/*/banner",
       {"http://s.cn/ads/top/banner.gif", "http://s.cn/ads/a/b/banner"},
       {"http://s.cn/ads/banner", "http://s.cn/banner/ads/x/"}},
      {"?ad_slot=", {"http://s.cn/p?ad_slot=1"}, {"http://s.cn/pad_slot=1"}},
      {"-ad-300x250.", {"http://s.cn/x-ad-300x250.png"}, {"http://s.cn/x-ad-300x250png"}},
      {"^adv^", {"http://s.cn/adv/1.js", "http://s.cn/x?adv&y"}, {"http://s.cn/advert/1.js"}},
      {"||51.la^", {"https://js.users.51.la/1.js"}, {"https://js.users.51.lax/1.js"}},
      {"", {"http://anything.cn/"}, {}},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.filter);
    std::string why;
    const auto re = filters::urlFilterRegex(c.filter, &why);
    // The pattern is used right below, so a filter that was not converted ends the test here and
    // gives the converter's reason.
    ASSERT_TRUE(re.has_value()) << why;
    // The trigger keeps its default for letter case, which has to mean "ignore": the first row
    // expects a host in capitals to match.
    filters::Trigger t;
    t.urlFilter = *re;
    for (const char* url : c.hits) EXPECT_TRUE(matches(t, url)) << *re << " should match " << url;
    for (const char* url : c.misses) EXPECT_FALSE(matches(t, url)) << *re << " matched " << url;
  }
}

struct RegexCase {
  const char* regex;
  const char* skippedFor;  // nullptr: converted
  std::vector<const char*> hits, misses;
};

TEST(FilterConvert, RegularExpressionsWithinWebKitsSubsetOnly) {
  // A row either converts, and then lists addresses to try, or names a part of the reason it was
  // refused and has no addresses. "[^/]+?" and ".*?" are converted and not refused: lazy and
  // greedy forms differ in how much they take, not in whether an address matches, so the "?" can
  // be dropped.
  const std::vector<RegexCase> cases = {
      {R"(^https?:\/\/[a-z]+\.example\.cn\/\d+\.js)",
       nullptr,
       {"http://ad.example.cn/123.js"},
       {"http://ad.example.cn/x.js", "http://ad.example.com/1.js"}},
      {R"(\/(?:gg|ad)\/)", "alternatives", {}, {}},
      {R"(/(?:ad)+_box\.)", nullptr, {"http://s.cn/adad_box.js"}, {"http://s.cn/a_box.js"}},
      {R"(\/\w{8}\.js)", "escape", {}, {}},
      {R"(\/[0-9]{6}\.gif)", "counted repetition", {}, {}},
      {R"(ad(?=s))", "look-around", {}, {}},
      {R"([\d]+x[\d]+\.png$)", nullptr, {"http://s.cn/300x250.png"}, {"http://s.cn/axb.png"}},
      {R"(ad$x)", "anchored inside", {}, {}},
      {R"(^https?:\/\/[^/]+?\/gg\/.*?\.js)",
       nullptr,
       {"http://novel.cn/gg/top.js", "https://a.b.cn/gg/x/y.js"},
       {"http://novel.cn/x/gg.js"}},
      {"广告", "non-ASCII", {}, {}},
  };
  for (const RegexCase& c : cases) {
    SCOPED_TRACE(c.regex);
    std::string why;
    const auto re = filters::regexFilterRegex(c.regex, &why);
    if (c.skippedFor != nullptr) {
      // gtest evaluates the streamed *re just when the expectation fails, which is when re does
      // hold a value, so an empty optional is not read here.
      EXPECT_FALSE(re.has_value()) << *re;
      EXPECT_NE(why.find(c.skippedFor), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(re.has_value()) << why;
    // The check looks at the text of the pattern, so an escaped star followed by "?" would trip it
    // as well; no row of the table has one.
    for (const char* lazy : {"*?", "+?", "??"}) {
      EXPECT_EQ(re->find(lazy), std::string::npos) << *re << ": WebKit has no lazy quantifier";
    }
    filters::Trigger t;
    t.urlFilter = *re;
    for (const char* url : c.hits) EXPECT_TRUE(matches(t, url)) << *re << " should match " << url;
    for (const char* url : c.misses) EXPECT_FALSE(matches(t, url)) << *re << " matched " << url;
  }
}

struct RuleCase {
  const char* name;
  const char* json;
  const char* webkit;      // the WebKit rules, or nullptr when skipped
  const char* skippedFor;  // part of the reason
};

TEST(FilterConvert, RuleFormsBecomeWebKitRulesOrAreReported) {
  // The expected text is compared whole, so the order of keys and of types is part of the
  // contract: "script","image" comes out as "image","script". Page domains are put in lower case
  // and get a "*" in front: "Novel.cn" becomes "*novel.cn". Types may merge or drop out:
  // main_frame and sub_frame give one "document", and webtransport has no counterpart. An
  // exclusion list is turned round into the types that remain.
  const std::vector<RuleCase> cases = {
      {"third-party scripts and images on named pages",
       R"({"id":1,"action":{"type":"block"},"condition":{"urlFilter":"||tanx.com^",
           "initiatorDomains":["Novel.cn","m.novel.cn"],"resourceTypes":["script","image"],
           "domainType":"thirdParty"}})",
       R"([{"trigger":{"url-filter":"^[a-z][a-z0-9.+-]*://([^/:]*\\.)?tanx\\.com[:/]","if-domain":["*novel.cn","*m.novel.cn"],"resource-type":["image","script"],"load-type":["third-party"]},"action":{"type":"block"}}])",
       nullptr},
      {"exception",
       R"({"id":2,"action":{"type":"allow"},"condition":{"urlFilter":"/ads.js",
           "excludedInitiatorDomains":["a.cn"],"domainType":"firstParty"}})",
       R"([{"trigger":{"url-filter":"/ads\\.js","unless-domain":["*a.cn"],"load-type":["first-party"]},"action":{"type":"ignore-previous-rules"}}])",
       nullptr},
      {"page exception for a host",
       R"({"id":3,"action":{"type":"allowAllRequests"},"condition":{"urlFilter":"||read.cn^",
           "resourceTypes":["main_frame"]}})",
       R"([{"trigger":{"url-filter":".*","if-domain":["*read.cn"]},"action":{"type":"ignore-previous-rules"}}])",
       nullptr},
      {"request domains, one rule each",
       R"({"id":4,"action":{"type":"block"},"condition":{"requestDomains":["a.cn","b.cn"]}})",
       R"([{"trigger":{"url-filter":"^[a-z][a-z0-9.+-]*://([^/:]*\\.)?a\\.cn[:/]"},"action":{"type":"block"}},{"trigger":{"url-filter":"^[a-z][a-z0-9.+-]*://([^/:]*\\.)?b\\.cn[:/]"},"action":{"type":"block"}}])",
       nullptr},
      {"frames are documents, requests fetches, case kept",
       R"({"id":5,"action":{"type":"block"},"condition":{"urlFilter":"/AdSlot/",
           "isUrlFilterCaseSensitive":true,
           "resourceTypes":["main_frame","sub_frame","xmlhttprequest","webtransport"]}})",
       R"([{"trigger":{"url-filter":"/AdSlot/","url-filter-is-case-sensitive":true,"resource-type":["document","fetch"]},"action":{"type":"block"}}])",
       nullptr},
      {"all types but one",
       R"({"id":6,"action":{"type":"block"},"condition":{"urlFilter":"/gg/",
           "excludedResourceTypes":["main_frame","sub_frame","script","image","stylesheet",
           "font","object","xmlhttprequest","csp_report","other"]}})",
       R"([{"trigger":{"url-filter":"/gg/","resource-type":["media","ping","websocket"]},"action":{"type":"block"}}])",
       nullptr},
      {"redirect", R"({"id":7,"action":{"type":"redirect","redirect":{"extensionPath":"/x.js"}},
           "condition":{"urlFilter":"||g.cn/gpt.js"}})",
       nullptr, "action redirect"},
      {"header change", R"({"id":8,"action":{"type":"modifyHeaders"},"condition":{}})", nullptr,
       "action modifyHeaders"},
      {"pages named and excepted",
       R"({"id":9,"action":{"type":"block"},"condition":{"urlFilter":"/a.js",
           "initiatorDomains":["a.cn"],"excludedInitiatorDomains":["m.a.cn"]}})",
       nullptr, "both named and excepted"},
      {"wildcard page domain",
       R"({"id":10,"action":{"type":"block"},"condition":{"urlFilter":"/a.js",
           "initiatorDomains":["novel.*"]}})",
       nullptr, "page domain"},
      {"excepted request hosts",
       R"({"id":11,"action":{"type":"block"},"condition":{"urlFilter":"*",
           "excludedRequestDomains":["cdn.cn"]}})",
       nullptr, "excludedRequestDomains"},
      {"only types WebKit has no name for",
       R"({"id":12,"action":{"type":"block"},"condition":{"urlFilter":"/x",
           "resourceTypes":["webbundle"]}})",
       nullptr, "resource types"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const filters::Outcome o = filters::convertNetworkRuleText(c.json);
    if (c.webkit == nullptr) {
      // A skipped rule must leave nothing behind: a half-converted block would reach further than
      // the list meant. The reason is matched in part, so its wording may grow.
      EXPECT_TRUE(o.rules.empty());
      EXPECT_NE(o.skipped.find(c.skippedFor), std::string::npos) << o.skipped;
    } else {
      // The reason must be empty on success, so a caller can tell the two outcomes apart by it.
      EXPECT_EQ(o.skipped, "");
      EXPECT_EQ(filters::toWebKitJson(o.rules), c.webkit);
    }
  }
}

// A ruleset as the package ships it: the list's own text in the first rule's metadata.
constexpr char kRuleset[] = R"([
 {"id":1,"action":{"type":"block"},"condition":{"urlFilter":"||union.cn^"},"priority":1,
  "metadata":{"rawFilterList":"! Title: Test list\r\n! Version: 1.2.3\r\n!\r\n||union.cn^\r\n##.ad-slot\r\nread.cn#@#.ad-slot\r\nread.cn,book.cn##.gg_box\r\nbook.cn#@#.gg_box\r\n~m.read.cn##.float-ad\r\nread.cn,~m.read.cn##.z\r\nnovel.*##.w\r\n##.x:has-text(广告)\r\nread.cn#%#//scriptlet('abort-on-property-read', 'ads')\r\n##.gone\r\n#@#.gone\r\n||x.cn/page##anchor\r\n"}},
 {"id":2,"action":{"type":"allow"},"condition":{"urlFilter":"||union.cn/ok/"},"priority":1},
 {"id":3,"action":{"type":"block"},"condition":{"urlFilter":"||union.cn/ok/bad.js"},"priority":2},
 {"id":4,"action":{"type":"redirect"},"condition":{"urlFilter":"||r.cn^"},"priority":1}
])";

TEST(FilterConvert, RulesetKeepsPrecedenceAndTurnsHidingRulesAndExceptionsIntoWebKitsForm) {
  const filters::Converted c = filters::convertRuleset(kRuleset);
  EXPECT_EQ(c.title, "Test list");
  EXPECT_EQ(c.version, "1.2.3");

  // Each rule is flattened to one line, so a wrong order or a missing domain shows up as a
  // readable difference. A hiding rule shows its selector where the others show their address
  // pattern.
  std::vector<std::string> shape;
  for (const filters::Rule& r : c.rules) {
    std::string s = r.action + " " + (r.selector.empty() ? r.trigger.urlFilter : r.selector);
    for (const auto& d : r.trigger.ifDomain) s += " if " + d;
    for (const auto& d : r.trigger.unlessDomain) s += " unless " + d;
    shape.push_back(s);
  }
  const std::string host = "^[a-z][a-z0-9.+-]*://([^/:]*\\.)?union\\.cn";
  // WebKit's ignore-previous-rules cancels what stands before it, so list priority has to become
  // position: rule 3 with priority 2 comes after the exception. For hiding rules, exceptions are
  // folded into domains: .ad-slot hides everywhere except on read.cn, and .gg_box was meant for
  // read.cn and book.cn, loses book.cn and keeps read.cn. The line "||x.cn/page##anchor" gives no
  // hiding rule, although it contains "##".
  const std::vector<std::string> expected = {
      // The block, the exception that undoes it, then the block that outranks the exception.
      "block " + host + "[:/]",
      "ignore-previous-rules " + host + "/ok/",
      "block " + host + "/ok/bad\\.js",
      "css-display-none .ad-slot unless *read.cn",
      "css-display-none .gg_box if *read.cn",
      "css-display-none .float-ad unless *m.read.cn",
  };
  EXPECT_EQ(shape, expected);

  const filters::Report& r = c.report;
  // Each count comes from one line of the list: the redirect of rule 4, then .z with a page both
  // named and excepted, novel.*, :has-text, the scriptlet, and .gone, whose exception names no
  // page and so undoes it everywhere.
  EXPECT_EQ(r.skipped.at("action redirect"), 1);
  EXPECT_EQ(r.skipped.at("pages both named and excepted"), 1);
  EXPECT_EQ(r.skipped.at("page domain WebKit cannot name"), 1);
  EXPECT_EQ(r.skipped.at("extended CSS"), 1);
  EXPECT_EQ(r.skipped.at("script"), 1);
  EXPECT_EQ(r.skipped.at("excepted everywhere"), 1);
  EXPECT_EQ(r.converted + r.skippedTotal(), r.read) << "every rule read is accounted for";
  const std::string summary = r.summary("Test list 1.2.3");
  // The summary gives the count, the reason and one example, so a reader can find the rule in the
  // list.
  EXPECT_NE(summary.find("1 action redirect, e.g. {\"urlFilter\":\"||r.cn^\"}"), std::string::npos)
      << summary;
}

TEST(FilterConvert, HostsScopeTakesWholeHostBlocksAndEveryException) {
  const filters::Converted c = filters::convertRuleset(kRuleset, filters::Scope::HostsEverywhere);
  // A fatal check, since the lines below index both entries.
  ASSERT_EQ(c.rules.size(), 2u);
  EXPECT_EQ(c.rules[0].action, "block");
  EXPECT_EQ(c.rules[0].trigger.urlFilter, "^[a-z][a-z0-9.+-]*://([^/:]*\\.)?union\\.cn[:/]");
  EXPECT_EQ(c.rules[1].action, "ignore-previous-rules");
  // Of the four network rules, 1 blocks a whole host and 2 is an exception, so both are taken.
  // Rule 3 names a path, and rule 4 counts as left out here, though the default scope reports it
  // as skipped. The sum below has to include this third group to reach the number read.
  EXPECT_EQ(c.report.leftOut, 2) << "the path block and the redirect are not taken";
  EXPECT_EQ(c.report.converted + c.report.skippedTotal() + c.report.leftOut, c.report.read);
}

std::string fileText(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error. The test below notices
  // through its checks that version and titles are not empty.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text after marker up to the end of its line (a JSON-escaped "\r" or a quote).
std::string after(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t start = at + marker.size();
  // In the ruleset the text "! Title: Test list\r\n" is escaped, so a backslash ends the value and
  // "Test list" is returned; in package.json the closing quote ends it. Without either, the length
  // stays huge and substr stops at the end of the text.
  return text.substr(start, text.find_first_of("\\\"", start) - start);
}

TEST(FilterConvert, CopyrightNamesThePackageAndEveryListAsInstalled) {
  const std::string root = TALVENOR_SOURCE_DIR;
  const std::string package = root + "/node_modules/@adguard/dnr-rulesets";
  const std::string copyright = fileText(root + "/data/copyright");
  const std::string version = after(fileText(package + "/package.json"), "\"version\": \"");
  // An empty version would turn the search below into one for the bare package name, which could
  // succeed without proving anything.
  ASSERT_FALSE(version.empty());
  EXPECT_NE(copyright.find("@adguard/dnr-rulesets " + version), std::string::npos) << version;
  EXPECT_NE(copyright.find("GPL-3.0-only"), std::string::npos);
  for (const char* id : {"224", "2", "3"}) {
    SCOPED_TRACE(id);
    // The header of the list's own text, which the ruleset carries JSON-escaped.
    const std::string head =
        fileText(package + "/dist/filters/declarative/ruleset_" + id + "/ruleset_" + id + ".json");
    // Both markers are looked up from the start of the file, so the first occurrence counts, which
    // is the list's own header.
    const std::string title = after(head, "! Title: ");
    const std::string listVersion = after(head, "! Version: ");
    ASSERT_FALSE(title.empty());
    ASSERT_FALSE(listVersion.empty());
    EXPECT_NE(copyright.find(title + " " + listVersion), std::string::npos)
        << title << " " << listVersion;
  }
}

}  // namespace

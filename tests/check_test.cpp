// SPDX-License-Identifier: GPL-3.0-or-later

// talvenor --check against the sample sites over loopback: intact, broken at each step,
// unreachable and silent; its lines, its JSON and its exit status.

#include <glib.h>
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/check.h"
#include "sample_sites/breaks.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "support/breaks.h"
#include "support/loopback.h"
#include "support/process.h"
#include "web/endpoints.h"
#include "web/modpub.h"
#include "web/text.h"

namespace {

using app::StepStatus;
using ModPub::FromUtf8;

// The order in which a report lists its steps, compared one by one in the first test. The JSON
// test picks steps by index (0, 2, 3 and 6), so a step added or moved changes those numbers too.
const std::vector<std::string_view> kSteps = {
    app::kStepHotList,    app::kStepSoShuSearch, app::kStepSoShuSites,    app::kStepSoShuCatalogue,
    app::kStepSoDuSearch, app::kStepSoDuSites,   app::kStepSoDuCatalogue,
};

std::vector<std::string> stepNames(const app::CheckReport& r) {
  std::vector<std::string> names;
  for (const app::CheckStep& s : r.steps) names.push_back(s.name);
  return names;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and empty text gives none, so the
// size of the result can be compared with the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The printed line of one step.
std::string lineOf(const std::string& text, std::string_view step) {
  // The status fills six columns ("ok    ", "FAIL  ", "skip  ") and the step's name starts right
  // after them. The size test keeps substr from throwing on shorter lines, and the space added to
  // the name stops it from matching a longer name that begins the same way.
  for (const std::string& line : lines(text)) {
    if (line.size() > 6 && line.substr(6).starts_with(std::string(step) + " ")) return line;
  }
  // An absent step gives an empty string, so the callers' starts_with and find expectations fail
  // and report it.
  return {};
}

// Endpoints and fetch limits are settings of the whole process, so a test that changes them would
// affect the next one. SetUp points the check at this fixture's own sites and TearDown puts both
// settings back, also after an ASSERT has ended the test early. Tests that use another server call
// setEndpoints again themselves.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override { setEndpoints(sites.endpoints()); }
  void TearDown() override {
    setEndpoints(defaultEndpoints());
    ModPub::setFetchLimits(savedLimits);
  }
  // Where a lookup for this site and book should end. Both engines are held to the same address,
  // though they reach it in different ways.
  std::string catalogue(std::string_view slug, int book) const {
    return sites.baseUrl() + sample::siteCataloguePath(slug, book);
  }

  // Read while the fixture is being constructed, before a test body can change the limits.
  const ModPub::FetchLimits savedLimits = ModPub::fetchLimits();
  // Addresses are taken from baseUrl() and not written out, because further servers run beside
  // this one in some tests.
  sample::SampleSites sites{0};
};

// RunChecks gives the report to inspect in detail; RunCheck runs the check again for its printed
// text and exit status. The empty title makes the check pick one from the hot list.
TEST_F(CheckTest, IntactSitesPassEveryStepWithWhatEachFound) {
  const app::CheckReport r = app::RunChecks(u"");
  // This has to be an ASSERT: the lines below dereference what r.step() returns for these names.
  ASSERT_EQ(stepNames(r), std::vector<std::string>(kSteps.begin(), kSteps.end()));
  for (const app::CheckStep& s : r.steps) {
    EXPECT_EQ(s.status, StepStatus::Ok) << s.name << ": " << s.failure.message;
  }
  EXPECT_TRUE(r.passed());
  // The first hot title, which both engines find once and whose first site is the same.
  EXPECT_EQ(r.title, "星辰之主");
  EXPECT_EQ(r.titleSource, "hot list");
  EXPECT_EQ(r.step(app::kStepHotList)->count, 15);
  EXPECT_EQ(r.step(app::kStepSoShuSearch)->count, 1);
  EXPECT_EQ(r.step(app::kStepSoShuSites)->count, 3);
  EXPECT_EQ(r.step(app::kStepSoShuCatalogue)->found, catalogue("qingyun", 1));
  EXPECT_EQ(r.step(app::kStepSoDuSearch)->count, 1);
  EXPECT_EQ(r.step(app::kStepSoDuSites)->count, 3);  // one of the four rows repeats a site
  EXPECT_EQ(r.step(app::kStepSoDuCatalogue)->found, catalogue("qingyun", 1));
  // The book page twice: scanned, then read for its continuation keys.
  EXPECT_EQ(r.step(app::kStepSoDuSites)->fetches.size(), 2u);
  // This is the engine's own page, which leads to the site address in found. at(0) throws if no
  // fetch was recorded, and the test then fails instead of reading past the end.
  EXPECT_EQ(r.step(app::kStepSoShuCatalogue)->fetches.at(0).url,
            sites.baseUrl() + "/soshu/ReadDirectory.aspx?DirectoryID=101");
  EXPECT_EQ(r.step(app::kStepSoDuCatalogue)->fetches.size(), 0u);  // SoDu stores the link

  std::ostringstream out;
  EXPECT_EQ(app::RunCheck(u"", false, out), 0);
  const std::vector<std::string> printed = lines(out.str());
  // 7 steps, the title line before them and the summary after them: 9 lines.
  ASSERT_EQ(printed.size(), kSteps.size() + 2) << out.str();
  EXPECT_EQ(printed.front(), "title  星辰之主  (hot list)");
  for (const std::string_view step : kSteps) {
    EXPECT_TRUE(lineOf(out.str(), step).starts_with("ok    ")) << out.str();
  }
  EXPECT_NE(lineOf(out.str(), app::kStepSoShuSites).find("3 sites"), std::string::npos);
  // The space after "title" matters: it rejects "1 titles", so the singular form is tested as
  // well.
  EXPECT_NE(lineOf(out.str(), app::kStepSoShuSearch).find("1 title "), std::string::npos);
  // %E6%98%9F is 星, the first character of the title, in UTF-8. Finding it shows how the title was
  // encoded for the query; the rest of the address is left open.
  EXPECT_NE(lineOf(out.str(), app::kStepSoShuSearch)
                .find(sites.baseUrl() + "/soshu/Search.aspx?BookName=%E6%98%9F"),
            std::string::npos);
  EXPECT_TRUE(printed.back().starts_with("passed: 7 ok, 0 failed, 0 skipped")) << printed.back();
}

TEST_F(CheckTest, TitleGivenIsSearchedAndSoDuPagesThroughIt) {
  // A given title replaces the one from the hot list, but the hot list step still runs; the JSON
  // test finds its 15 titles with a title given too.
  const app::CheckReport r = app::RunChecks(FromUtf8(sample::kCommonQuery));
  EXPECT_TRUE(r.passed());
  EXPECT_EQ(r.titleSource, "argument");
  EXPECT_EQ(r.title, sample::kCommonQuery);
  EXPECT_EQ(r.step(app::kStepSoShuSearch)->count, 10);
  // Three pages fetched; the last one, which has no next page, is not listed.
  EXPECT_EQ(r.step(app::kStepSoDuSearch)->fetches.size(), 3u);
  EXPECT_EQ(r.step(app::kStepSoDuSearch)->count, 2 * sample::kSoDuPageSize);
}

// Finding nothing is a valid answer: the search is Ok with a count of 0, and the steps that would
// need a result are skipped. Skipped steps do not change the exit status, which stays 0.
TEST_F(CheckTest, TitleNobodyCarriesIsNoFailureButLeavesNothingToLookUp) {
  std::ostringstream out;
  EXPECT_EQ(app::RunCheck(FromUtf8(sample::kNoMatchQuery), false, out), 0);
  const app::CheckReport r = app::RunChecks(FromUtf8(sample::kNoMatchQuery));
  const app::CheckStep* search = r.step(app::kStepSoShuSearch);
  EXPECT_EQ(search->status, StepStatus::Ok);
  EXPECT_EQ(search->count, 0);
  EXPECT_EQ(search->found, "没有找到类似的书！");  // the message the window would show
  EXPECT_EQ(r.step(app::kStepSoShuSites)->status, StepStatus::Skip);
  EXPECT_EQ(r.step(app::kStepSoDuSearch)->count, 0);
  EXPECT_EQ(r.step(app::kStepSoDuCatalogue)->status, StepStatus::Skip);
  EXPECT_TRUE(lineOf(out.str(), app::kStepSoShuSites).starts_with("skip  ")) << out.str();
  // The three are the hot list and the two searches; the four are the sites and catalogue steps of
  // both engines.
  EXPECT_NE(out.str().find("passed: 3 ok, 0 failed, 4 skipped"), std::string::npos) << out.str();
}

// ---- broken layouts ------------------------------------------------------------------------

TEST(CheckBreakTable, NamesEveryBreakOfTheSampleSitesOnce) {
  // Multisets, because plain sets would hide a name listed twice. Equality works both ways: a
  // break without a case fails here, and so does a case without a break. The next test loops over
  // the cases alone and relies on this to cover all breaks.
  std::multiset<std::string_view> table, sample;
  for (const auto& c : testsupport::breakCases()) table.insert(c.name);
  for (const auto& b : sample::layoutBreaks()) sample.insert(b.name);
  EXPECT_EQ(table, sample);
}

// Steps before the broken one must be Ok, the broken one must fail with the details from the
// table, and later ones may be Ok or skipped but must not fail.
TEST_F(CheckTest, EachBreakFailsItsOwnStepOnly) {
  for (const testsupport::BreakCase& c : testsupport::breakCases()) {
    SCOPED_TRACE(std::string(c.name));
    // A new server for each case, so that breaks do not add up. The fixture's own server stays
    // intact and unused here.
    sample::SampleSites broken{0};
    broken.setBreak(std::string(c.name));
    setEndpoints(broken.endpoints());

    const std::u16string title = FromUtf8(c.title);
    const app::CheckReport r = app::RunChecks(title);
    // Splits the report at the broken step. The loop depends on the report keeping its steps in
    // running order.
    bool reached = false;
    for (const app::CheckStep& s : r.steps) {
      if (s.name == c.checkStep) {
        reached = true;
        // An ASSERT, since the failure's fields mean nothing if the step did not fail. It ends the
        // whole test, including the cases still to come.
        ASSERT_EQ(s.status, StepStatus::Fail);
        // A case with an httpKind reports that as its kind, yet the layout fields below are
        // expected to be filled in just the same.
        EXPECT_EQ(s.failure.kind, c.httpKind.empty() ? "layout" : std::string(c.httpKind));
        EXPECT_NE(s.failure.url.find(c.urlPart), std::string::npos) << s.failure.url;
        EXPECT_TRUE(s.failure.url.starts_with(broken.baseUrl())) << s.failure.url;
        EXPECT_EQ(s.failure.engine, c.engine);
        EXPECT_EQ(s.failure.page, c.page);
        EXPECT_EQ(s.failure.step, c.step);
        EXPECT_EQ(s.failure.marker, c.marker);
        EXPECT_EQ(s.failure.description, testsupport::layoutLine(c));
      } else if (!reached) {
        EXPECT_EQ(s.status, StepStatus::Ok) << s.name << ": " << s.failure.message;
      } else {
        // The other engine can still pass after this failure, while steps that needed the broken
        // page are skipped.
        EXPECT_NE(s.status, StepStatus::Fail) << s.name << ": " << s.failure.message;
      }
    }
    // Without this, a checkStep that matches no step would go unnoticed: every step would merely
    // be tested for Ok.
    ASSERT_TRUE(reached);

    std::ostringstream out;
    EXPECT_EQ(app::RunCheck(title, false, out), 1);
    const std::string line = lineOf(out.str(), c.checkStep);
    EXPECT_TRUE(line.starts_with("FAIL  ")) << out.str();
    // With the values the JSON test expects for soshu-sites this reads: layout: missing marker
    // "stv.js" at step 收录网站区 (搜书引擎 · 书页). An httpKind goes in front with a comma. The parentheses
    // around the conditional are needed because + binds tighter than ?:.
    const std::string expected = (c.httpKind.empty() ? "" : std::string(c.httpKind) + ", ") +
                                 "layout: missing marker \"" + std::string(c.marker) +
                                 "\" at step " + std::string(c.step) + " (" +
                                 std::string(c.engine) + " · " + std::string(c.page) + ")";
    EXPECT_NE(line.find(expected), std::string::npos) << line;
    EXPECT_NE(line.find(broken.baseUrl()), std::string::npos) << line;
  }
}

// Losing the hot list costs the check its title but not the later steps: a built-in title takes
// over, and both engines must still get as far as the catalogue with it.
TEST_F(CheckTest, BrokenHotListFallsBackToTheFixedTitle) {
  sites.setBreak("hotlist");
  const app::CheckReport r = app::RunChecks(u"");
  EXPECT_EQ(r.titleSource, "fixed");
  EXPECT_EQ(FromUtf8(r.title), app::kCheckFallbackTitle);
  EXPECT_EQ(r.step(app::kStepHotList)->count, 0);
  EXPECT_EQ(r.step(app::kStepSoShuCatalogue)->status, StepStatus::Ok);
  EXPECT_EQ(r.step(app::kStepSoDuCatalogue)->status, StepStatus::Ok);
}

// ---- hosts that do not answer --------------------------------------------------------------

TEST_F(CheckTest, UnreachableAndSilentHostsAreToldApart) {
  // A held request ends when a limit runs out, so short limits keep this test short.
  ModPub::setFetchLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(500)});
  const testsupport::IdlePort refusing(testsupport::IdlePort::Kind::Refusing);
  struct Case {
    const char* what;
    std::string kind;
    ModPub::FetchFailure fetch;
  };
  for (const Case& c : {Case{"closed port", "unreachable", ModPub::FetchFailure::Unreachable},
                        Case{"held requests", "no answer", ModPub::FetchFailure::NoAnswer}}) {
    SCOPED_TRACE(c.what);
    if (c.fetch == ModPub::FetchFailure::Unreachable) {
      const std::u16string base = refusing.base16();
      // The values go by position: SoShu base, SoDu search base, SoDu catalogue link prefix, hot
      // list base. The first and third end in a slash and the others do not, as the code that
      // appends paths to them expects: the hot list adds "/Book/TopDetail.aspx" itself.
      setEndpoints({base + u"/soshu/", base + u"/sodu", base + u"/sodu/go/", base + u"/portal"});
    } else {
      // Needed because the case before left the endpoints on the refusing port.
      setEndpoints(sites.endpoints());
      sites.setHold("/", true);  // accepted, never answered
    }
    std::ostringstream out;
    EXPECT_EQ(app::RunCheck(u"", false, out), 1);
    const app::CheckReport r = app::RunChecks(u"");
    // These three steps need no result from an earlier one. The searches run even though the hot
    // list failed, since the fixed title stands in, so all three meet the dead host themselves.
    for (const std::string_view name :
         {app::kStepHotList, app::kStepSoShuSearch, app::kStepSoDuSearch}) {
      const app::CheckStep* s = r.step(name);
      ASSERT_EQ(s->status, StepStatus::Fail) << name;
      EXPECT_EQ(s->failure.kind, c.kind) << name;
      // kind is the word shown to the user and fetch the value code can test; checking both keeps
      // them in agreement.
      EXPECT_EQ(s->failure.fetch, c.fetch) << name;
      EXPECT_TRUE(lineOf(out.str(), name).starts_with("FAIL  ")) << out.str();
      EXPECT_NE(lineOf(out.str(), name).find(c.kind + " ("), std::string::npos) << out.str();
    }
    // Built from the endpoints in force, so one line serves both cases.
    EXPECT_EQ(r.step(app::kStepHotList)->failure.url,
              ModPub::ToUtf8(endpoints().HotListBase) + "/Book/TopDetail.aspx?TopType=3");
    EXPECT_EQ(r.step(app::kStepSoShuSites)->status, StepStatus::Skip);
    EXPECT_EQ(r.step(app::kStepSoDuCatalogue)->status, StepStatus::Skip);
  }

  // A host that answers with more than the tool takes is a third case.
  sites.setHold("/", false);
  // The endpoints still point at the sample sites from the loop's last case. The second time limit
  // goes up from 500 to 2000 ms so that it does not get in the way, and the third value is a size
  // limit that the hot list page exceeds.
  ModPub::setFetchLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 2000});
  const app::CheckReport large = app::RunChecks(u"");
  const app::CheckStep* hot = large.step(app::kStepHotList);
  EXPECT_EQ(hot->failure.kind, "too large");
  EXPECT_EQ(hot->failure.fetch, ModPub::FetchFailure::TooLarge);
}

// ---- JSON ---------------------------------------------------------------------------------

using ParserPtr = std::unique_ptr<JsonParser, decltype(&g_object_unref)>;

TEST_F(CheckTest, JsonCarriesStepsStatusCountsTimingsAndUrls) {
  // One break gives all three statuses in one report: SoShu sites fails, SoShu catalogue is
  // skipped for want of a site, and the other five steps pass.
  sites.setBreak("soshu-sites");
  // Quotes and backslashes in the title must survive the JSON text.
  const std::u16string title = u"星辰\"之\\主";
  std::ostringstream out;
  EXPECT_EQ(app::RunCheck(title, true, out), 1);
  const std::string text = out.str();
  // A line break inside a value would have to be escaped in JSON, so the one newline counted here
  // is the one that ends the text.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);  // one object, one line

  ParserPtr parser(json_parser_new(), &g_object_unref);
  // GLib requires an error pointer to be null before the call. The -1 tells the parser that the
  // text ends at its null byte.
  GError* error = nullptr;
  ASSERT_TRUE(json_parser_load_from_data(parser.get(), text.c_str(), -1, &error))
      << (error ? error->message : "") << "\n"
      << text;
  // The parser owns the whole tree. The objects, arrays and strings taken from it below are
  // borrowed: they must not be freed and last as long as parser does.
  JsonObject* root = json_node_get_object(json_parser_get_root(parser.get()));
  EXPECT_STREQ(json_object_get_string_member(root, "status"), "fail");
  // Compared after parsing, so the quote and the backslash must have been escaped on writing and
  // come back unchanged.
  EXPECT_EQ(FromUtf8(json_object_get_string_member(root, "title")), title);
  EXPECT_STREQ(json_object_get_string_member(root, "titleSource"), "argument");
  JsonObject* settings = json_object_get_object_member(root, "endpoints");
  EXPECT_EQ(std::string(json_object_get_string_member(settings, "SoShuBase")),
            sites.baseUrl() + "/soshu/");
  EXPECT_EQ(std::string(json_object_get_string_member(settings, "SoDuCatalogueLinkPrefix")),
            sites.baseUrl() + "/sodu/go/");
  JsonObject* counts = json_object_get_object_member(root, "counts");
  // 5 ok + 1 failed + 1 skipped = 7.
  EXPECT_EQ(json_object_get_int_member(counts, "steps"), 7);
  EXPECT_EQ(json_object_get_int_member(counts, "failed"), 1);
  EXPECT_EQ(json_object_get_int_member(counts, "skipped"), 1);
  EXPECT_EQ(json_object_get_int_member(counts, "ok"), 5);

  JsonArray* steps = json_object_get_array_member(root, "steps");
  // Guards the fixed indexes used below, the highest of which is 6.
  ASSERT_EQ(json_array_get_length(steps), 7u);
  JsonObject* hot = json_array_get_object_element(steps, 0);
  EXPECT_STREQ(json_object_get_string_member(hot, "name"), "hot list");
  EXPECT_STREQ(json_object_get_string_member(hot, "status"), "ok");
  EXPECT_EQ(json_object_get_int_member(hot, "count"), 15);
  EXPECT_GE(json_object_get_double_member(hot, "seconds"), 0.0);
  JsonObject* fetch =
      json_array_get_object_element(json_object_get_array_member(hot, "fetches"), 0);
  // A fetch's status is the HTTP number, unlike a step's status, which is a word.
  EXPECT_EQ(json_object_get_int_member(fetch, "status"), 200);
  EXPECT_EQ(std::string(json_object_get_string_member(fetch, "url")),
            sites.baseUrl() + "/portal/Book/TopDetail.aspx?TopType=3");

  JsonObject* failed = json_array_get_object_element(steps, 2);
  EXPECT_STREQ(json_object_get_string_member(failed, "name"), "SoShu sites");
  EXPECT_STREQ(json_object_get_string_member(failed, "status"), "fail");
  JsonObject* failure = json_object_get_object_member(failed, "failure");
  EXPECT_STREQ(json_object_get_string_member(failure, "kind"), "layout");
  EXPECT_EQ(std::string(json_object_get_string_member(failure, "url")),
            sites.baseUrl() + "/soshu/Book.aspx?id=1");
  EXPECT_STREQ(json_object_get_string_member(failure, "engine"), "搜书引擎");
  EXPECT_STREQ(json_object_get_string_member(failure, "page"), "书页");
  EXPECT_STREQ(json_object_get_string_member(failure, "step"), "收录网站区");
  EXPECT_STREQ(json_object_get_string_member(failure, "marker"), "stv.js");
  EXPECT_STREQ(json_object_get_string_member(failure, "description"),
               "搜书引擎 · 书页：找不到“stv.js”标记。");
  JsonObject* skipped = json_array_get_object_element(steps, 3);
  EXPECT_STREQ(json_object_get_string_member(skipped, "status"), "skip");
  EXPECT_TRUE(json_object_has_member(skipped, "reason"));
  JsonObject* soduCatalogue = json_array_get_object_element(steps, 6);
  // SoDu reaches its catalogue although SoShu broke earlier: the engines do not depend on each
  // other.
  EXPECT_EQ(std::string(json_object_get_string_member(soduCatalogue, "found")),
            catalogue("qingyun", 1));
}

// A locale that writes decimals with a comma, made for this run in a folder of its own so the
// machine need not have it installed; nullopt when it cannot be made here.
std::optional<std::string> commaDecimalLocale(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string command =
      "localedef -i de_DE -c -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // A missing localedef or missing locale data shows up as a nonzero exit status, which becomes
  // nullopt and not a failure.
  if (std::system(command.c_str()) != 0) return std::nullopt;
  // Makes the C library look for locales in this folder, so it must be set before setlocale. It
  // stays set on return, whatever the result; the caller unsets it.
  setenv("LOCPATH", folder.c_str(), 1);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) return std::nullopt;
  char buffer[16];
  // Loading the locale is not proof enough: 0.5 must really print as "0,5".
  std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
  // Back to "C" at once, so the caller decides when the comma takes effect.
  std::setlocale(LC_NUMERIC, "C");
  if (std::string(buffer) != "0,5") return std::nullopt;
  return std::string("de_DE.UTF-8");
}

// The JSON is one and the same text whatever locale the program runs in: a locale that
// writes "0,016" for a number leaves the numbers alone.
TEST_F(CheckTest, JsonIsTheSameInEveryLocale) {
  // One report printed twice. Two runs would differ in their timings and the texts could not be
  // compared.
  const app::CheckReport r = app::RunChecks(u"");
  std::ostringstream inC;
  app::PrintCheckReport(inC, r, true);

  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("talvenor-locale-" + std::to_string(getpid()));
  const std::optional<std::string> locale = commaDecimalLocale(folder);
  // The cleanup comes first because GTEST_SKIP leaves the test.
  if (!locale) {
    std::filesystem::remove_all(folder);
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no comma-decimal locale can be made here (localedef, locales data)";
  }
  ASSERT_NE(std::setlocale(LC_NUMERIC, locale->c_str()), nullptr);
  std::ostringstream inGerman;
  app::PrintCheckReport(inGerman, r, true);
  // Restored before the comparisons, so that a failing one cannot leave later tests with decimal
  // commas.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);

  EXPECT_EQ(inGerman.str(), inC.str());
  ParserPtr parser(json_parser_new(), &g_object_unref);
  GError* error = nullptr;
  ASSERT_TRUE(json_parser_load_from_data(parser.get(), inGerman.str().c_str(), -1, &error))
      << (error ? error->message : "") << "\n"
      << inGerman.str();
  JsonObject* root = json_node_get_object(json_parser_get_root(parser.get()));
  JsonNode* seconds = json_object_get_member(root, "seconds");
  ASSERT_NE(seconds, nullptr);
  // json-glib reads a number without a decimal point as an integer, so this also demands that the
  // seconds are written as a fraction.
  EXPECT_EQ(json_node_get_value_type(seconds), G_TYPE_DOUBLE);
  // Allows for rounding to three decimals: 0.0164 written as 0.016 is off by 0.0004.
  EXPECT_NEAR(json_node_get_double(seconds), r.seconds, 0.0005);
}

// What a site sends goes to the terminal without its control characters, and every setting
// the check runs without is listed before the steps.
TEST(CheckText, ControlCharactersAreEscapedAndIgnoredSettingsListed) {
  // Filled in by hand, with no server involved, because the sample pages need not contain such
  // characters.
  app::CheckReport r;
  r.title = "标题\x1b]0;owned\x07";
  r.titleSource = "hot list";
  r.ignoredSettings = {
      "talvenor: /x/talvenor.conf:3: [Reading] NightMode: not true or false "
      "(\"maybe\"); using the built-in value"};
  app::CheckStep ok;
  ok.name = "hot list";
  ok.status = StepStatus::Ok;
  ok.found = "first: \x1b[2J\u009b31m书";
  ok.fetches.push_back({"http://127.0.0.1/\x7f", 200, 0.1, 10, ""});
  r.steps.push_back(ok);
  std::ostringstream out;
  app::PrintCheckReport(out, r, false);
  const std::string text = out.str();
  for (const char c : text) {
    // Where char is signed, the bytes of Chinese text are negative and would fail the comparison
    // with 0x20.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7f))
        << "raw control character " << int(b) << " in:\n"
        << text;
  }
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << "no raw C1 control either";
  const auto all = lines(text);
  ASSERT_GE(all.size(), 3u);
  // The "talvenor: " at the start of the stored message gives way to the label "ignored  ".
  EXPECT_EQ(all[0],
            "ignored  /x/talvenor.conf:3: [Reading] NightMode: not true or false (\"maybe\"); "
            "using the built-in value");
  // The escape and bell characters become visible text and the rest of the title stays readable.
  EXPECT_EQ(all[1], "title  标题\\x1b]0;owned\\x07  (hot list)");
  EXPECT_NE(all[2].find("first: \\x1b[2J\\u009b31m书"), std::string::npos) << all[2];
}

// ---- the executables -----------------------------------------------------------------------

using testsupport::builtExecutable;
using testsupport::Child;
using testsupport::exitStatus;
using testsupport::readLine;
using testsupport::spawn;

// Does for a server in another process what sites.endpoints() does for the fixture's own: all that
// is known of it is the address it prints.
Endpoints endpointsAt(const std::string& base) {
  const std::u16string b = FromUtf8(base);
  return {b + u"/soshu/", b + u"/sodu", b + u"/sodu/go/", b + u"/portal"};
}

TEST_F(CheckTest, SampleSitesExecutableTakesBreaksAndHolds) {
  const std::filesystem::path exe = builtExecutable("tools/talvenor-sample-sites");
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;

  // A misspelt break must stop the program with a message; a server running with intact pages
  // would make a test of that break meaningless.
  Child unknown = spawn({exe.string(), "--port", "0", "--break", "soshu-nothing"});
  EXPECT_NE(readLine(unknown.err).find("no such break: soshu-nothing"), std::string::npos);
  EXPECT_EQ(exitStatus(unknown), 1);

  Child server = spawn(
      {exe.string(), "--port", "0", "--break", "soshu-directory,sodu-sites", "--hold", "/portal/"});
  // With port 0 the address is not known beforehand. The server's first line tells it, so this has
  // to be read before the endpoints can be set.
  const std::string base = readLine(server.out);
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  setEndpoints(endpointsAt(base));
  ModPub::setFetchLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(500)});

  // The hold on /portal/ stops the hot list, so the fixed title is used. Each engine then passes
  // up to its own break: SoShu at the catalogue, SoDu one step earlier, at the sites.
  const app::CheckReport r = app::RunChecks(u"");
  EXPECT_EQ(r.step(app::kStepHotList)->failure.kind, "no answer");
  EXPECT_EQ(r.titleSource, "fixed");
  EXPECT_EQ(r.step(app::kStepSoShuSites)->status, StepStatus::Ok);
  EXPECT_EQ(r.step(app::kStepSoShuCatalogue)->status, StepStatus::Fail);
  EXPECT_EQ(r.step(app::kStepSoDuSearch)->status, StepStatus::Ok);
  EXPECT_EQ(r.step(app::kStepSoDuSites)->status, StepStatus::Fail);
  EXPECT_EQ(r.step(app::kStepSoDuSites)->failure.kind, "layout");

  // The server is expected to take SIGTERM as a request to finish and to exit with 0.
  kill(server.pid, SIGTERM);
  EXPECT_EQ(exitStatus(server), 0);
}

// talvenor --check as a user runs it, against the sample sites' executable.
TEST_F(CheckTest, ProgramChecksFromTheCommandLine) {
  const std::filesystem::path sampleExe = builtExecutable("tools/talvenor-sample-sites");
  const std::filesystem::path tool = builtExecutable("talvenor");
  // This break makes the SoDu search fail whatever the title, which is why all three runs below
  // expect status 1.
  Child server = spawn({sampleExe.string(), "--port", "0", "--break", "sodu-paging"});
  const std::string base = readLine(server.out);
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;

  // An empty settings folder of its own, so the settings of whoever runs the test cannot change
  // the result.
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("talvenor-check-" + std::to_string(getpid()));
  std::filesystem::create_directories(config);
  const testsupport::EnvChanges env = {
      {"XDG_CONFIG_HOME", config.string()},
      {"TALVENOR_SOSHU_BASE", base + "/soshu/"},
      {"TALVENOR_SODU_SEARCH_BASE", base + "/sodu"},
      {"TALVENOR_SODU_CATALOGUE_LINK_PREFIX", base + "/sodu/go/"},
      {"TALVENOR_HOTLIST_BASE", base + "/portal"},
      // No display: the check must not need one.
      {"DISPLAY", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
  };

  struct Run {
    std::vector<std::string> args;
    int status;
    std::string expected;
  };
  // The text report, the JSON and a title given as a separate word after --check. The last is
  // recognised by its source, "argument".
  for (const Run& run : {Run{{tool.string(), "--check"}, 1, "FAIL  SoDu search"},
                         Run{{tool.string(), "--check", "--json"}, 1, "\"status\":\"fail\""},
                         Run{{tool.string(), "--check", "剑客"}, 1, "title  剑客  (argument)"}}) {
    const testsupport::Finished f = testsupport::runToEnd(run.args, env);
    EXPECT_EQ(f.status, run.status) << f.out;
    EXPECT_NE(f.out.find(run.expected), std::string::npos) << f.out;
  }
  std::filesystem::remove_all(config);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(exitStatus(server), 0);
}

}  // namespace

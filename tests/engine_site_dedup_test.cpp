// SPDX-License-Identifier: GPL-3.0-or-later

// The SoDu duplicate test gives exactly what asking every listed entry in turn gives (the
// quadratic form, kept here as the reference).

#include "engines/site_dedup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engines/parsed.h"
#include "engines/sodu.h"
#include "web/modpub.h"
#include "web/text.h"

namespace engines {
namespace {

using Entries = std::vector<std::u16string>;
struct Site {
  std::u16string name;
  std::u16string link;
};

// The rule as the lookup states it: a site whose name occurs in an entry already listed,
// looked for in each entry from the first, is not added.
Entries dedupQuadratic(Entries listed, const std::vector<Site>& sites) {
  for (const Site& s : sites) {
    bool found = false;
    for (std::size_t k = 0; k < listed.size() && !found; ++k) {
      found = ModPub::Contains(listed[k], s.name);
    }
    if (!found) listed.push_back(s.name + u"\t" + s.link);
  }
  return listed;
}

Entries dedupLinear(Entries listed, const std::vector<Site>& sites) {
  std::vector<FoundSite> found;
  for (const Site& s : sites) found.push_back({s.name, s.name + u"\t" + s.link});
  const Entries kept = KeepUnlistedSites(listed, std::move(found));
  listed.insert(listed.end(), kept.begin(), kept.end());
  return listed;
}

// A book page carrying sites, as the lookup reads it.
std::u16string bookPage(const std::vector<Site>& sites) {
  std::u16string page = u"<table>";
  for (const Site& s : sites) {
    page += u"<tr><td><a href=http://" + s.link +
            u" target=_blank>第一章</a></td><td><a href=http://sodu.invalid/go/1 class=tl>" +
            s.name + u"</a><td class=xt>12:00</td></tr>";
  }
  for (int i = 0; i < 10; ++i) page += u"<a href=/p>页</a>";
  return page + u"</table>";
}

struct DedupCase {
  const char* name;
  Entries listed;
  std::vector<Site> sites;
  Entries expected;  // the quadratic form's answer, written out
};

class SiteDedup : public ::testing::TestWithParam<DedupCase> {};

TEST_P(SiteDedup, LinearFormAndParserAgreeWithEveryEntryAsked) {
  const DedupCase& c = GetParam();
  ASSERT_EQ(dedupQuadratic(c.listed, c.sites), c.expected);
  EXPECT_EQ(dedupLinear(c.listed, c.sites), c.expected);

  // The lookup's own parser, on a page carrying the same sites (links given without
  // "http://", which the page adds and the cut keeps).
  const SitesParsed parsed =
      ParseSoDuSites(bookPage(c.sites), u"http://sodu.invalid/go/", c.listed);
  ASSERT_FALSE(parsed.carriesNone);
  ASSERT_FALSE(parsed.sites.error.has_value());
  std::vector<Site> withScheme;
  for (const Site& s : c.sites) withScheme.push_back({s.name, u"http://" + s.link});
  Entries viaPage = c.listed;
  viaPage.insert(viaPage.end(), parsed.sites.entries.begin(), parsed.sites.entries.end());
  EXPECT_EQ(viaPage, dedupQuadratic(c.listed, withScheme));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteDedup,
    ::testing::Values(
        DedupCase{"InsideLongerLabel", {u"大站甲乙\tx/"}, {{u"站甲", u"a/"}}, {u"大站甲乙\tx/"}},
        DedupCase{"InsideLinkOtherCase",
                  {u"别名\tx.invalid/ABC/"},
                  {{u"abc", u"a/"}, {u"Abd", u"b/"}},
                  {u"别名\tx.invalid/ABC/", u"Abd\tb/"}},
        DedupCase{"AcrossTheTab", {u"站甲\tx/"}, {{u"甲\tx", u"a/"}}, {u"站甲\tx/"}},
        DedupCase{"NotAcrossTwoEntries",
                  {u"ab\tx", u"cd\ty"},
                  {{u"xcd", u"a/"}, {u"x", u"b/"}},
                  {u"ab\tx", u"cd\ty", u"xcd\ta/"}},
        DedupCase{"LaterNameInEarlierLink",
                  {},
                  {{u"甲", u"a.invalid/乙/"}, {u"乙", u"b/"}, {u"丙", u"c/"}},
                  {u"甲\ta.invalid/乙/", u"丙\tc/"}},
        DedupCase{"ShorterAfterLonger",
                  {},
                  {{u"站甲乙", u"a/"}, {u"甲", u"b/"}, {u"站甲乙丙", u"c/"}},
                  {u"站甲乙\ta/", u"站甲乙丙\tc/"}},
        DedupCase{"EmptyNameOnlyIntoEmptyList",
                  {},
                  {{u"", u"a/"}, {u"", u"b/"}, {u"甲", u"c/"}},
                  {u"\ta/", u"甲\tc/"}},
        DedupCase{"WholeEntryAsName", {u"甲\tb/"}, {{u"甲\tb/", u"c/"}}, {u"甲\tb/"}},
        DedupCase{"LatinLettersFolded",
                  {u"Élan Ÿ Ā\tx/"},
                  {{u"éLAN", u"a/"}, {u"ÿ", u"b/"}, {u"ā", u"c/"}},
                  {u"Élan Ÿ Ā\tx/"}},
        DedupCase{"OtherScriptsAndWidthsNotFolded",
                  {u"ΣSS\tx/"},
                  {{u"σ", u"a/"}, {u"ß", u"b/"}, {u"ｓ", u"c/"}, {u"Ss", u"d/"}},
                  {u"ΣSS\tx/", u"σ\ta/", u"ß\tb/", u"ｓ\tc/"}},
        DedupCase{"RepeatedLetters",
                  {u"aaab\tx"},
                  {{u"aab", u"1"},
                   {u"aaaa", u"2"},
                   {u"abab", u"3"},
                   {u"baba", u"4"},
                   {u"aba", u"5"},
                   {u"aaaab", u"6"}},
                  {u"aaab\tx", u"aaaa\t2", u"abab\t3", u"baba\t4", u"aaaab\t6"}},
        DedupCase{"SameNameTwiceOnPage", {}, {{u"甲", u"a/"}, {u"甲", u"b/"}}, {u"甲\ta/"}}),
    [](const auto& info) { return info.param.name; });

// Random lookups over a small alphabet, so that names often run into, across and along the
// entries: every answer of the linear form is the quadratic form's.
TEST(SiteDedupRandom, AgreesWithEveryEntryAsked) {
  const std::u16string alphabet = u"aAbB\t甲";
  std::mt19937 rng(20261222);
  auto text = [&](int maxLength) {
    std::u16string t;
    const int n = std::uniform_int_distribution<int>(0, maxLength)(rng);
    for (int i = 0; i < n; ++i) {
      t += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    Entries listed;
    const int before = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < before; ++i) listed.push_back(text(8));
    std::vector<Site> sites;
    for (int i = 0; i < 12; ++i) sites.push_back({text(5), text(6)});
    ASSERT_EQ(dedupLinear(listed, sites), dedupQuadratic(listed, sites)) << "round " << round;
  }
}

// Wide pages: a letter can be followed by dozens of others, so a node has many edges, and
// pages of very different sizes follow one another (the storage kept from a page of a
// hundred thousand nodes and more is given back, then a small page is built afresh).
TEST(SiteDedupRandom, WidePagesAndAHugeOneAgreeWithEveryEntryAsked) {
  std::u16string alphabet = u"甲乙丙丁戊己庚辛壬癸\t";
  for (char16_t c = u'a'; c <= u'z'; ++c) alphabet += c;
  for (char16_t c = u'A'; c <= u'M'; ++c) alphabet += c;
  std::mt19937 rng(20261225);
  auto text = [&](int minLength, int maxLength) {
    std::u16string t;
    const int n = std::uniform_int_distribution<int>(minLength, maxLength)(rng);
    for (int i = 0; i < n; ++i) {
      t += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    return t;
  };
  // Distinct ten-unit names that occur in no other entry, every hundredth a repeat.
  auto huge = [] {
    std::vector<Site> sites;
    for (int i = 0; i < 20000; ++i) {
      std::u16string name = u"站";
      for (int k = i, d = 0; d < 9; ++d, k /= 10) name += static_cast<char16_t>(u'０' + k % 10);
      sites.push_back({i % 100 == 99 ? sites[static_cast<std::size_t>(i) - 50].name : name, u"/"});
    }
    return sites;
  };
  for (int round = 0; round < 40; ++round) {
    if (round % 10 == 5) {
      const std::vector<Site> sites = huge();
      const Entries kept = dedupLinear({}, sites);
      ASSERT_EQ(kept.size(), sites.size() - sites.size() / 100) << "round " << round;
      for (std::size_t i = 0, k = 0; i < sites.size(); ++i) {
        if (i % 100 == 99) continue;
        ASSERT_EQ(kept[k++], sites[i].name + u"\t/") << "site " << i;
      }
      continue;
    }
    Entries listed;
    for (int i = 0; i < 3; ++i) listed.push_back(text(0, 12));
    std::vector<Site> sites;
    const int count = std::uniform_int_distribution<int>(1, 400)(rng);
    for (int i = 0; i < count; ++i) sites.push_back({text(1, 4), text(0, 6)});
    ASSERT_EQ(dedupLinear(listed, sites), dedupQuadratic(listed, sites)) << "round " << round;
  }
}

// A one-unit entry holds a one-unit name exactly when the text comparison says so, over the
// folded range and the neighbours of every other unit.
TEST(SiteDedupFolding, MatchesTheTextComparisonUnitByUnit) {
  auto same = [](char16_t entry, char16_t name) {
    const std::u16string e(1, entry), n(1, name);
    const bool listed = KeepUnlistedSites({e}, {{n, n}}).empty();
    return listed == ModPub::Contains(e, n);
  };
  for (char16_t c = 0; c < 0x250; ++c) {
    for (char16_t d = 0; d < 0x250; ++d) ASSERT_TRUE(same(c, d)) << int(c) << " " << int(d);
  }
  for (unsigned c = 0x250; c < 0x10000; ++c) {
    for (const int delta : {1, -1, 0x20, -0x20, 0x50, -0x50, 0x30, -0x30, 0x1A, -0x1A}) {
      const long d = static_cast<long>(c) + delta;
      if (d < 0 || d > 0xFFFF) continue;
      ASSERT_TRUE(same(static_cast<char16_t>(c), static_cast<char16_t>(d))) << c << " " << d;
    }
  }
}

}  // namespace
}  // namespace engines

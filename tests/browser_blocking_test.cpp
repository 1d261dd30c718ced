// SPDX-License-Identifier: GPL-3.0-or-later

// Content blocking against what real Chinese pages carry: the union and portal ad servers,
// analytics scripts and beacons by their real host names (reached through the sample ad
// host acting as a loopback proxy), ad-slot scripts on the site's own host and a slot its
// inline script writes. With blocking on none of them gets a request and no slot shows,
// while the chapter text does; with it off they all do, so the check can fail.

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browsertest::visibleText;
using testsupport::pumpFor;
using testsupport::pumpUntil;

class BlockingTest : public testsupport::SampleSitesWindowTest {
 protected:
  void SetUp() override {
    // The proxy before any page: the named hosts must never be looked for elsewhere.
    browser::setNetworkProxy(sites.proxyUrl());
    sites.setNamedAdHosts(true);
    SampleSitesWindowTest::SetUp();
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s))
        << "the shipped rules compile";
  }
  void TearDown() override {
    browser::setContentBlocking(true);
    SampleSitesWindowTest::TearDown();
    browser::setNetworkProxy("");
  }

  std::u16string bookPage(const std::string& page) const {
    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    const sample::Site& site = *sample::siteById(book.sites.front());
    return u16(sites.baseUrl() + sample::siteCataloguePath(site.slug, book.id) + page);
  }

  std::vector<std::string> namedRequests() const {
    std::vector<std::string> named;
    for (const std::string& r : sites.adRequests()) {
      if (r.starts_with("//")) named.push_back(r);
    }
    return named;
  }
  bool requested(const std::string& prefix) const {
    const auto named = namedRequests();
    return std::any_of(named.begin(), named.end(),
                       [&](const std::string& r) { return r.starts_with(prefix); });
  }
};

TEST_F(BlockingTest, EveryShippedListCompiles) {
  EXPECT_EQ(browser::contentFiltersActive(), static_cast<int>(browser::shippedRuleLists().size()));
}

struct PageCase {
  const char* name;
  const char* page;
  const char* text;  // of the page's own, that must stay visible
};

TEST_F(BlockingTest, ChineseAdNetworksBeaconsAndSlotsGetNoRequestAndShowNothing) {
  const PageCase pages[] = {
      {"chapter", "2.html", "灯下的人放下手中的信"},
      {"catalogue", "", "第一章"},
  };
  // Requests that only a script which ran can make: the union frame, the beacons.
  const char* const chained[] = {"//pos.baidu.com/s?", "//hm.baidu.com/hm.gif?",
                                 "//c.cnzz.com/core.php?"};
  const char* const direct[] = {
      "//cpro.baidustatic.com/",
      "//dup.baidustatic.com/",
      "//hm.baidu.com/hm.js",
      "//s4.cnzz.com/",
      "//js.users.51.la/",
      "//pagead2.googlesyndication.com/",
      "//www.googletagmanager.com/",
      "//g.alicdn.com/alilog/",
      "//d1.sina.com.cn/",
      "//beacon.sina.com.cn/",
      "//cdn.tanx.com/",
      "//qzs.gdtimg.com/",
      "//static.mediav.com/",
      "//zz.bdstatic.com/",
  };
  const char* const slots[] = {"传奇私服", "网页游戏，注册就送", "看小说送会员", "新浪广告"};
  for (const PageCase& p : pages) {
    for (const bool blocking : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (blocking ? ", blocking on" : ", blocking off"));
      browser::setContentBlocking(blocking);
      sites.clearAdRequests();
      sites.clearRequests();
      ASSERT_TRUE(browsertest::load(form->Wb(), bookPage(p.page)));
      if (blocking) {
        pumpFor(500ms);  // what scripts would load later
        EXPECT_EQ(namedRequests(), std::vector<std::string>{});
        EXPECT_EQ(sites.slotScriptRequests(), std::vector<std::string>{});
      } else {
        EXPECT_TRUE(pumpUntil(
            [&] {
              return std::all_of(std::begin(chained), std::end(chained),
                                 [&](const char* c) { return requested(c); });
            },
            10s))
            << "the ad scripts run and call their servers";
        for (const char* host : direct) EXPECT_TRUE(requested(host)) << host;
        EXPECT_EQ(sites.slotScriptRequests().size(), std::size(sample::kSlotScripts));
      }
      const std::string text = visibleText(form->Wb());
      EXPECT_NE(text.find(p.text), std::string::npos) << "the page's own text shows: " << text;
      for (const char* slot : slots) {
        // The catalogue carries no inline slot of its own.
        if (!blocking && std::string(p.page).empty() && std::string(slot) == "看小说送会员") {
          continue;
        }
        EXPECT_EQ(text.find(slot) == std::string::npos, blocking) << slot << " in " << text;
      }
    }
  }
}

TEST_F(BlockingTest, ChapterTextKeepsItsBoxUnderEveryList) {
  // Each list alone, so a hiding rule of any one of them that took the text would show.
  for (const std::string& list : browser::shippedRuleLists()) {
    SCOPED_TRACE(list);
    browser::startContentFilters("/nonexistent/blocklist.json", {list});
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
    ASSERT_EQ(browser::contentFiltersActive(), 1);
    ASSERT_TRUE(browsertest::load(form->Wb(), bookPage("3.html")));
    const auto shown = browsertest::evaluate(
        form->Wb(),
        "Array.from(document.querySelectorAll('#content, #content h1, #content h2, #content p'))"
        ".every(e => e.getClientRects().length > 0 && getComputedStyle(e).visibility != 'hidden')");
    EXPECT_EQ(shown, "true");
    const std::string text = visibleText(form->Wb());
    EXPECT_NE(text.find("他知道，天亮以后，一切都会不同。"), std::string::npos) << text;
  }
  browser::startContentFilters();
  ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
}

}  // namespace

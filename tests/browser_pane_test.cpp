// SPDX-License-Identifier: GPL-3.0-or-later

// The reading pane with real pages on loopback: the busy state ends whatever ends a load,
// content blocking keeps every ad request from going out, the user's rules are checked,
// night mode recolours the page, the reader view keeps the text and drops the clutter.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/pages.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using browsertest::visibleText;
using testsupport::pumpFor;
using testsupport::pumpUntil;

// Answers that a page server of fixed pages cannot give: redirects to other schemes, and
// a request accepted and never answered.
class OddServer {
 public:
  OddServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &OddServer::handle, this, nullptr);
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~OddServer() {
    soup_server_disconnect(server_);
    for (SoupServerMessage* m : held_) g_object_unref(m);
    g_object_unref(server_);
  }
  std::u16string url(const std::string& path) const { return ModPub::FromUtf8(base_ + path); }

 private:
  // Chooses the answer by path: /silent gets none, /to-file and /to-data get a 302 to another
  // scheme, and other paths, such as an icon the browser asks for, get 404.
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer self) {
    const std::string p = path;
    if (p == "/silent") {
      // A paused message sends nothing until it is unpaused, which does not happen here. The extra
      // reference keeps it alive until the destructor.
      soup_server_message_pause(msg);
      static_cast<OddServer*>(self)->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
      return;
    }
    const char* to = p == "/to-file"   ? "file:///etc/hostname"
                     : p == "/to-data" ? "data:text/html,<p>data</p>"
                                       : nullptr;
    if (to == nullptr) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_redirect(msg, 302, to);
  }
  SoupServer* server_ = nullptr;
  std::string base_;
  std::vector<SoupServerMessage*> held_;
};

class PaneTest : public testsupport::SampleSitesWindowTest {
 protected:
  void SetUp() override {
    SampleSitesWindowTest::SetUp();
    // Filters compile in the background; a page loaded before they are ready could let ad requests
    // through and make the blocking tests depend on timing.
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s))
        << "the shipped rules compile";
  }
  void TearDown() override {
    // Both switches live outside the fixture and would carry over into the next test.
    browser::setContentBlocking(true);
    browser::setNightMode(false);
    SampleSitesWindowTest::TearDown();
  }

  // A chapter with a previous and a next chapter, on a UTF-8 site.
  std::u16string chapterUrl(int number = 2) const {
    const sample::Book& book = *sample::bookById(sample::kBookWithContinuations);
    const sample::Site& site = *sample::siteById(book.sites.front());
    return u16(sites.baseUrl() + sample::siteCataloguePath(site.slug, book.id) +
               std::to_string(number) + ".html");
  }
  bool load(const std::u16string& url) { return browsertest::load(form->Wb(), url); }
  void showBusy() {
    form->PicBook().setVisible(true);
    form->Timer2().setEnabled(true);
  }
  // Either sign counts as busy, so waiting for !busy() demands that the panel is hidden and the
  // timer stopped.
  bool busy() { return form->PicBook().isVisible() || form->Timer2().isEnabled(); }
};

struct EndCase {
  const char* path;
  std::chrono::milliseconds deadline;
  bool byDeadline;  // only the deadline can end it
};

TEST_F(PaneTest, BusyPanelEndsWhateverEndsTheLoad) {
  OddServer odd;
  // The two redirects get 30 s, longer than the 10 s wait below, so the panel must end because the
  // load failed and not because the deadline passed. /silent ends by its 1.5 s deadline: the panel
  // must still stand at 0.8 s and be gone within the wait.
  const EndCase cases[] = {
      {"/to-file", 30s, false},
      {"/to-data", 30s, false},
      {"/silent", 1500ms, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.path);
    form->Wb().setCommitDeadline(c.deadline);
    showBusy();
    form->Wb().Navigate(odd.url(c.path));
    if (c.byDeadline) {
      pumpFor(800ms);
      EXPECT_TRUE(busy()) << "a page that has not answered yet keeps the panel";
    }
    EXPECT_TRUE(pumpUntil([&] { return !busy(); }, 10s)) << "the panel ends";
    // Hiding the panel is not enough: WebKit must have given up the load as well.
    EXPECT_TRUE(pumpUntil([&] { return !webkit_web_view_is_loading(form->Wb().Object()); }, 5s));
    // The pane still works afterwards.
    showBusy();
    ASSERT_TRUE(load(chapterUrl(1)));
    EXPECT_TRUE(pumpUntil([&] { return !busy(); }, 5s));
  }
}

TEST_F(PaneTest, WarmUpRaisesNothingAndIsNoPageToGoBackTo) {
  // A window of its own: the fixture's pane has loaded before.
  Form1 fresh;
  fresh.Form_Load();
  int completes = 0;
  // Counts what the owner of the pane would hear; the warm-up page must add nothing.
  fresh.Wb().onNavigateComplete2 = [&] { ++completes; };
  fresh.Wb().warmUpWhenShown();
  EXPECT_EQ(webkit_web_view_get_uri(fresh.Wb().Object()), nullptr) << "nothing before it shows";
  fresh.window().show();
  ASSERT_TRUE(pumpUntil(
      [&] {
        // Asked of WebKit directly, because currentAddress() reports this page as empty.
        return g_strcmp0(webkit_web_view_get_uri(fresh.Wb().Object()), "about:blank") == 0 &&
               !webkit_web_view_is_loading(fresh.Wb().Object());
      },
      10s));
  pumpFor(200ms);
  EXPECT_EQ(completes, 0);
  EXPECT_EQ(fresh.Wb().currentAddress(), u"");
  ASSERT_TRUE(browsertest::load(fresh.Wb(), chapterUrl()));
  EXPECT_GE(completes, 1);
  fresh.Wb().goBack();
  // There is no event to wait for when nothing should happen, so the test leaves time for a wrong
  // step back to show.
  pumpFor(500ms);
  EXPECT_EQ(fresh.Wb().currentAddress(), chapterUrl()) << "the empty page is not gone back to";
}

// The warm-up page, once the pane is on screen, runs its frames and shows nothing: the pane
// is one even colour, by day and at night.
TEST_F(PaneTest, WarmUpDrawsItsFramesOnceShownAndShowsNothing) {
  for (const bool night : {false, true}) {
    SCOPED_TRACE(night ? "night mode" : "day");
    browser::setNightMode(night);
    Form1 fresh;
    fresh.Form_Load();
    WebKitWebView* view = fresh.Wb().Object();
    Gtk::Window splash;
    // Given the splash window, the warm-up starts when that one is shown, so the page can load
    // while the pane itself is still off screen.
    fresh.Wb().warmUpWhenShown(splash);
    splash.present();
    ASSERT_TRUE(pumpUntil(
        [&] {
          return g_strcmp0(webkit_web_view_get_uri(view), "about:blank") == 0 &&
                 !webkit_web_view_is_loading(view);
        },
        10s));
    pumpFor(300ms);
    // n is the page's own frame counter. It must stay at 0 while the pane is hidden and reach
    // exactly 12 after it is shown.
    EXPECT_EQ(evaluate(fresh.Wb(), "n"), "0") << "no frame while the pane is not on screen";
    splash.hide();
    fresh.window().show();
    EXPECT_TRUE(pumpUntil([&] { return evaluate(fresh.Wb(), "n") == "12"; }, 10s))
        << "the frames run once the pane is shown";
    pumpFor(200ms);
    const std::vector<guint32> pixels = browsertest::panePixels(fresh.Wb());
    ASSERT_FALSE(pixels.empty());
    auto channel = [](guint32 p, int shift) { return static_cast<int>((p >> shift) & 0xff); };
    // The pixel in the middle of the buffer stands for the background. A pixel is odd once one of
    // its three low bytes is more than 2 away, which leaves room for rounding: 0x1d1f25 against
    // 0x1d1f21 differs by 4 in the lowest byte and counts once, thanks to the break.
    const guint32 background = pixels[pixels.size() / 2];
    std::size_t odd = 0;
    for (const guint32 p : pixels) {
      for (const int shift : {0, 8, 16}) {
        if (std::abs(channel(p, shift) - channel(background, shift)) > 2) {
          ++odd;
          break;
        }
      }
    }
    EXPECT_EQ(odd, 0u) << "pixels that differ from the page's background";
  }
}

TEST_F(PaneTest, EphemeralSessionSharedWithPopups) {
  WebKitNetworkSession* session = webkit_web_view_get_network_session(form->Wb().Object());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(webkit_network_session_is_ephemeral(session));
  // Built from the pane's view, the popup must share its session and its content manager. The
  // manager is where WebKit keeps filters and scripts, so what is added there for the pane holds
  // in popups too.
  browser::WebBrowser popup(form->Wb().Object());
  EXPECT_EQ(webkit_web_view_get_network_session(popup.Object()), session);
  EXPECT_EQ(webkit_web_view_get_user_content_manager(popup.Object()),
            webkit_web_view_get_user_content_manager(form->Wb().Object()));
  EXPECT_NE(browser::defaultUserAgent().find("AppleWebKit"), std::string::npos)
      << browser::defaultUserAgent();
}

TEST_F(PaneTest, BlockingKeepsAdsFromLoadingAndTheTextVisible) {
  struct Case {
    const char* name;
    bool blocking;
    bool recompiled;  // the rules compiled again while blocking is as set
  };
  // The order matters: the third case compiles the rules while blocking is off, and they must not
  // switch themselves on by being ready. The last case shows that blocking can return with no
  // further compile.
  for (const Case c : {Case{"blocking on", true, false}, Case{"blocking off", false, false},
                       Case{"blocking off, rules compiled again", false, true},
                       Case{"blocking on again", true, false}}) {
    SCOPED_TRACE(c.name);
    browser::setContentBlocking(c.blocking);
    if (c.recompiled) {
      browser::startContentFilters();
      ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 30s));
    }
    sites.clearAdRequests();
    ASSERT_TRUE(load(chapterUrl()));
    pumpFor(300ms);  // scripts that load later ads
    const std::string text = visibleText(form->Wb());
    EXPECT_NE(text.find("灯下的人放下手中的信"), std::string::npos) << text;
    EXPECT_NE(text.find("下一章"), std::string::npos);
    if (c.blocking) {
      // The streamed message is evaluated when the check fails, and then the list has a first
      // entry to show.
      EXPECT_TRUE(sites.adRequests().empty()) << sites.adRequests().front();
      EXPECT_EQ(text.find("限时特惠广告"), std::string::npos) << "the floating box is hidden";
      EXPECT_EQ(text.find("热门手游广告"), std::string::npos);
    } else {
      // The counterpart that gives the blocking cases their meaning: without it, a page with no
      // ads would pass them.
      EXPECT_FALSE(sites.adRequests().empty()) << "the page does ask for ads";
      EXPECT_NE(text.find("热门手游广告"), std::string::npos);
    }
  }
}

TEST_F(PaneTest, UserRulesAreCheckedAndBadOnesIgnored) {
  // A writable array, because g_mkdtemp replaces the Xs in place and returns the same pointer.
  char dirTemplate[] = "/tmp/talvenor-rules-XXXXXX";
  const std::string dir = g_mkdtemp(dirTemplate);
  const std::string file = dir + "/blocklist.json";
  // What stands where the user's rules are looked for.
  enum class Place { File, Missing, Folder };
  struct Case {
    const char* name;
    Place place;
    const char* rules;
    bool good;      // the user's rules are in use
    bool reported;  // stderr names the file
  };
  const Case cases[] = {
      {"not JSON", Place::File, "[{\"trigger\": ", false, true},
      {"unknown action", Place::File,
       R"([{"trigger":{"url-filter":".*"},"action":{"type":"explode"}}])", false, true},
      {"hides the footer", Place::File, R"([{"trigger":{"url-filter":".*"},
          "action":{"type":"css-display-none","selector":".footer"}}])",
       true, false},
      // Most users have no rules of their own: that is no fault and says nothing.
      {"no such file", Place::Missing, "", false, false},
      {"a folder in its place", Place::Folder, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all takes a file, a folder or nothing at all, so what the case before left does not
    // matter.
    std::filesystem::remove_all(file);
    if (c.place == Place::File) std::ofstream(file) << c.rules;
    if (c.place == Place::Folder) std::filesystem::create_directory(file);
    // Capture spans the whole compile, since the complaint may come late in it.
    testing::internal::CaptureStderr();
    browser::startContentFilters(file);
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.reported) {
      EXPECT_NE(err.find(file), std::string::npos) << "the message names the file: " << err;
      EXPECT_NE(err.find("not used"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find(file), std::string::npos) << err;
    }
    if (c.good) {
      EXPECT_EQ(browser::contentFiltersActive(),
                static_cast<int>(browser::shippedRuleLists().size()) + 1);
    } else {
      EXPECT_EQ(browser::contentFiltersActive(),
                static_cast<int>(browser::shippedRuleLists().size()))
          << "the shipped rules stay";
    }
    sites.clearAdRequests();
    ASSERT_TRUE(load(chapterUrl()));
    EXPECT_TRUE(sites.adRequests().empty());
    const std::string text = visibleText(form->Wb());
    EXPECT_NE(text.find("灯下的人放下手中的信"), std::string::npos);
    // One comparison covers both ways: the footer's text must be missing when the user's rule is
    // in use and present when it is not.
    EXPECT_EQ(text.find("免责声明") == std::string::npos, c.good) << text;
  }
  std::filesystem::remove_all(dir);
  // Compiled again without a file, so the footer rule does not stay active for later tests.
  browser::startContentFilters();
  ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 120s));
}

TEST_F(PaneTest, NightModeDarkensThePageWithoutMovingIt) {
  const std::u16string catalogue =
      u16(sites.baseUrl() + sample::siteCataloguePath(sample::siteById(1)->slug, 1));
  for (const std::u16string& url : {chapterUrl(), catalogue}) {
    SCOPED_TRACE(ModPub::ToUtf8(url));
    browser::setNightMode(false);
    ASSERT_TRUE(load(url));
    // One string with four fields: page background, heading colour, heading top and page height.
    // Reading them in one script keeps them from the same moment.
    const std::string probe =
        "getComputedStyle(document.body).backgroundColor + '|' + "
        "getComputedStyle(document.querySelector('h1')).color + '|' + "
        "document.querySelector('h1').getBoundingClientRect().top + '|' + "
        "document.documentElement.scrollHeight";
    const std::string day = evaluate(form->Wb(), probe).value_or("");
    browser::setNightMode(true);
    std::string night;
    // The switch may reach a page already loaded after a delay, so it is polled; rfind with
    // position 0 tests for a prefix.
    EXPECT_TRUE(pumpUntil(
        [&] {
          night = evaluate(form->Wb(), probe).value_or("");
          return night.rfind("rgb(29, 31, 33)|", 0) == 0;
        },
        5s));
    EXPECT_EQ(night.substr(0, night.find('|')), "rgb(29, 31, 33)") << night;
    EXPECT_NE(day.substr(0, day.find('|')), night.substr(0, night.find('|')));
    // Light text, and the heading where it was: colours only.
    EXPECT_EQ(night.substr(night.find('|') + 1, 19), "rgb(217, 212, 199)|") << night;
    // Drops the two colours and compares from the second bar on: of "a|b|120|900" that leaves
    // "|120|900", so a shifted heading or a changed page height fails.
    EXPECT_EQ(day.substr(day.find('|', day.find('|') + 1)),
              night.substr(night.find('|', night.find('|') + 1)));
    // A page loaded while it is on is dark from the start.
    ASSERT_TRUE(load(url == catalogue ? chapterUrl() : catalogue));
    // Read once, with no polling: a page that turned dark late would fail.
    EXPECT_EQ(evaluate(form->Wb(), "getComputedStyle(document.body).backgroundColor"),
              "rgb(29, 31, 33)");
  }
}

TEST_F(PaneTest, ReaderViewKeepsTheTextAndBackReturnsToThePage) {
  browser::setContentBlocking(false);  // the reader view must drop the ads on its own
  const std::u16string url = chapterUrl();
  ASSERT_TRUE(load(url));
  pumpFor(300ms);
  const std::string paragraphs =
      evaluate(form->Wb(),
               "Array.from(document.querySelectorAll('#content p')).slice(0, 3)"
               ".map(p => p.innerText.trim()).join('\\n')")
          .value_or("");
  ASSERT_FALSE(paragraphs.empty());
  // If this lookup fails it gives "none", which a failed lookup in the view would not equal.
  const std::string next =
      evaluate(form->Wb(), "Array.from(document.links).find(a => a.innerText == '下一章').href")
          .value_or("none");

  std::string result;
  form->Wb().onReaderView = [&](std::string r) { result = std::move(r); };
  form->Wb().toggleReaderView();
  ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }, 10s));
  ASSERT_EQ(result, "shown");
  const std::string text = visibleText(form->Wb());
  // Walks the lines. For two lines "a" and "b" the first newline is at 1, so "a" is checked and at
  // becomes 2; no further newline is found, so "b" is taken to the end and at becomes npos, which
  // ends the loop.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t end = paragraphs.find('\n', at);
    const std::string one = paragraphs.substr(at, end == std::string::npos ? end : end - at);
    EXPECT_NE(text.find(one), std::string::npos) << "kept: " << one;
    at = end == std::string::npos ? end : end + 1;
  }
  for (const char* clutter : {"热门手游广告", "限时特惠广告", "免责声明", "关于本站"}) {
    EXPECT_EQ(text.find(clutter), std::string::npos) << "dropped: " << clutter;
  }
  EXPECT_EQ(evaluate(form->Wb(),
                     "Array.from(document.querySelectorAll('nav a')).find(a => a.innerText == "
                     "'下一章').href"),
            next)
      << "the next-chapter link stays, at the bottom";
  EXPECT_EQ(form->Wb().currentAddress(), url);
  EXPECT_EQ(evaluate(form->Wb(), "getComputedStyle(document.body).lineHeight"), "36px");
  browser::setNightMode(true);
  EXPECT_TRUE(pumpUntil(
      [&] {
        return evaluate(form->Wb(), "getComputedStyle(document.body).backgroundColor") ==
               "rgb(29, 31, 33)";
      },
      5s))
      << "night colours in the reader view";
  browser::setNightMode(false);

  form->Wb().goBack();
  // The address is the same with and without the view, so the footer's text tells the two apart.
  EXPECT_TRUE(
      pumpUntil([&] { return visibleText(form->Wb()).find("免责声明") != std::string::npos; }, 10s))
      << "back shows the page as it was";
  EXPECT_EQ(form->Wb().currentAddress(), url);
}

// Turning the reader view off steps back over its own history entry, so the page's history
// is as if Back had been pressed: Forward brings the reader view again, and no extra entry
// stands between the page and the one before it.
TEST_F(PaneTest, ReaderViewTurnedOffStepsBackInHistory) {
  const std::u16string url = chapterUrl();
  ASSERT_TRUE(load(url));
  std::string result;
  form->Wb().onReaderView = [&](std::string r) { result = std::move(r); };
  form->Wb().toggleReaderView();
  ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }, 10s));
  ASSERT_EQ(result, "shown");
  ASSERT_TRUE(pumpUntil(
      [&] { return visibleText(form->Wb()).find("免责声明") == std::string::npos; }, 10s));

  // Cleared, or the next wait would be met at once by the old "shown".
  result.clear();
  form->Wb().toggleReaderView();
  ASSERT_TRUE(pumpUntil([&] { return !result.empty(); }, 10s));
  EXPECT_EQ(result, "restored");
  EXPECT_TRUE(
      pumpUntil([&] { return visibleText(form->Wb()).find("免责声明") != std::string::npos; }, 10s))
      << "the page as it was";
  // The entry of the view carries a mark in history.state; the page's own entry has none, so
  // "false" means the step back was made.
  EXPECT_EQ(evaluate(form->Wb(), "history.state !== null && history.state.talvenorReader === true"),
            "false")
      << "the reader view's entry is no longer the current one";
  // Room to go forward shows a step back; a fresh load of the page would have left nothing ahead.
  EXPECT_TRUE(pumpUntil([&] { return webkit_web_view_can_go_forward(form->Wb().Object()); }, 5s))
      << "the reader view's entry stands ahead";

  form->Wb().goForward();
  EXPECT_TRUE(
      pumpUntil([&] { return visibleText(form->Wb()).find("免责声明") == std::string::npos; }, 10s))
      << "Forward shows the reader view again";
  EXPECT_EQ(form->Wb().currentAddress(), url);
}

TEST_F(PaneTest, PageWithoutArticleStaysAsItIs) {
  testsupport::PageServer server;
  server.page("/empty.html", "<html><body><img src='x.png'></body></html>");
  ASSERT_TRUE(load(server.base16() + u"/empty.html"));
  std::string result;
  form->Wb().onReaderView = [&](std::string r) { result = std::move(r); };
  testing::internal::CaptureStderr();
  form->Wb().toggleReaderView();
  // Kept in a variable so that capturing ends before ASSERT_TRUE can leave the test.
  const bool answered = pumpUntil([&] { return !result.empty(); }, 10s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answered);
  EXPECT_EQ(result, "no article");
  EXPECT_NE(err.find("reader view"), std::string::npos) << err;
  // The image is still there and no history entry was added, so a refused view leaves the page
  // alone.
  EXPECT_EQ(evaluate(form->Wb(), "document.images.length"), "1");
  EXPECT_FALSE(webkit_web_view_can_go_back(form->Wb().Object()));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later

// The reader view on pages shaped like real ones: pages that name no charset read as Chinese
// in the pane and in the view, headings without the site's suffix, Readability's own
// threshold before a lower one, a catalogue shown as its chapter list, hostile markup left
// out, and chapters turned inside the view from the chapter fetched ahead.

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "browser/reader.h"
#include "browser/session.h"
#include "browser_support.h"
#include "sample_sites/catalogue.h"
#include "sample_sites/novel.h"
#include "sample_sites/pages.h"
#include "support/names.h"
#include "support/window_fixture.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using browsertest::visibleText;
using testsupport::pumpFor;
using testsupport::pumpUntil;

// A string as a JavaScript literal.
std::string js(const std::string& text) {
  // Only the quote, the backslash and the newline are escaped. Chinese text passes through byte by
  // byte, since no byte of a multi-byte UTF-8 character equals one of these three.
  std::string out = "\"";
  for (const char c : text) {
    // Only the extra backslash is added here and the character itself follows below, so a"b comes
    // out as "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    // A raw newline may not stand inside a quoted JavaScript string. It becomes a backslash and an
    // n, and the continue keeps the raw character from being appended as well.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Fixture for the reader tests. The pane reports each reader-view answer through onReaderView into
// results, and the helpers wait for that vector to grow instead of looking at its content, so two
// equal answers in a row are still told apart.
class ReaderTest : public testsupport::SampleSitesWindowTest {
 protected:
  void SetUp() override {
    SampleSitesWindowTest::SetUp();
    // Pages are loaded only once the content filters have settled, so the wait belongs here, ahead
    // of every test body.
    ASSERT_TRUE(pumpUntil([] { return browser::contentFiltersSettled(); }, 30s));
    form->Wb().onReaderView = [this](std::string r) { results.push_back(std::move(r)); };
  }
  void TearDown() override {
    // Night mode is set through a free function that takes no pane, so it is put back here for the
    // tests that follow; the catalogue test switches it on.
    browser::setNightMode(false);
    SampleSitesWindowTest::TearDown();
  }

  static constexpr int kBook = sample::kBookWithContinuations;
  std::u16string novel(const std::string& path) const { return u16(sites.baseUrl() + path); }
  std::u16string chapter(int n) const { return novel(sample::novelChapterPath(kBook, n)); }
  // True only when loading has ended and the pane's address equals url exactly. A page that
  // redirects elsewhere runs into the timeout and gives false.
  bool load(const std::u16string& url) { return browsertest::load(form->Wb(), url); }

  // The next answer of the reader view.
  std::string awaitResult() {
    const std::size_t before = results.size();
    if (!pumpUntil([&] { return results.size() > before; }, 15s)) return "<none>";
    return results.back();
  }
  std::string toggle() {
    // The count is taken before the toggle, so an answer given during the call itself is noticed
    // too.
    const std::size_t before = results.size();
    form->Wb().toggleReaderView();
    if (!pumpUntil([&] { return results.size() > before; }, 15s)) return "<none>";
    return results.back();
  }
  // Runs in the reader's own script world, where __talvenorReader is reached. Script worlds share
  // the document but not their globals, so heading() can read the h1 from the page's world while
  // this object needs kReaderWorld.
  std::string inReader(const std::string& script) {
    return evaluate(form->Wb(), script, browser::kReaderWorld).value_or("<no answer>");
  }
  std::string heading() {
    return evaluate(form->Wb(), "document.querySelector('h1')?.innerText ?? ''").value_or("");
  }
  // Anything but "true" counts as not shown, including "<no answer>" from a script that threw or
  // timed out.
  bool readerShown() { return inReader("window.__talvenorReader.shown()") == "true"; }

  // Grows through a test and is not cleared between steps; gtest builds a new fixture object for
  // each test, so it starts empty.
  std::vector<std::string> results;
};

TEST_F(ReaderTest, UnlabelledGbkPagesReadAsChineseInThePaneAndTheView) {
  // One chapter and the catalogue, each with a text that must survive decoding: the chapter's
  // mark, and the title of chapter 120 in the list. Both are checked on the page first and then
  // again in the view.
  for (const auto& [url, expected] : std::vector<std::pair<std::u16string, std::string>>{
           {chapter(3), sample::novelChapterMark(3)},
           {novel(sample::novelCataloguePath(kBook)), sample::novelChapterTitle(120)}}) {
    SCOPED_TRACE(ModPub::ToUtf8(url));
    ASSERT_TRUE(load(url));
    // Compared in upper case, so the spelling the engine reports for the encoding's name does not
    // matter.
    EXPECT_EQ(evaluate(form->Wb(), "document.characterSet.toUpperCase()"), "GB18030");
    const std::string text = visibleText(form->Wb());
    EXPECT_NE(text.find(expected), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find(std::string(sample::bookById(kBook)->title)), std::string::npos);
    ASSERT_EQ(toggle(), "shown");
    EXPECT_NE(visibleText(form->Wb()).find(expected), std::string::npos);
  }
}

// Every locale, LANG=C included: the window's widgets and the pane's pages lay out their text
// as Simplified Chinese, so Han characters take their Chinese forms.
TEST_F(ReaderTest, TheWindowAndThePaneDeclareTheirTextChinese) {
  ASSERT_TRUE(load(chapter(1)));
  EXPECT_EQ(evaluate(form->Wb(), "navigator.language"), "zh-CN");
  // The widget tree is walked with an explicit stack, starting from the window. Children are
  // pushed before the realized check, so a widget that is skipped still has its descendants
  // visited.
  std::vector<GtkWidget*> pending = {GTK_WIDGET(form->window().gtk().gobj())};
  int realised = 0;
  while (!pending.empty()) {
    GtkWidget* w = pending.back();
    pending.pop_back();
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      pending.push_back(c);
    }
    if (!gtk_widget_get_realized(w)) continue;
    ++realised;
    // Pango keeps language tags in lower case, hence "zh-cn" here against "zh-CN" from
    // navigator.language above.
    EXPECT_STREQ(
        pango_language_to_string(pango_context_get_language(gtk_widget_get_pango_context(w))),
        "zh-cn")
        << G_OBJECT_TYPE_NAME(w);
  }
  // Guards the loop: if hardly any widgets were realized, the language checks would pass without
  // having looked at much.
  EXPECT_GT(realised, 10);
  // Han glyphs drawn with no language said match those drawn as Simplified Chinese, not the
  // Japanese ones.
  const char* probe = R"(
    (function () {
      function pixels(lang) {
        const c = document.createElement('canvas');
        c.width = 64; c.height = 64;
        if (lang) c.lang = lang;
        document.body.append(c);
        const g = c.getContext('2d');
        g.font = '48px sans-serif';
        g.fillText('门之骨', 0, 50);
        const d = Array.from(g.getImageData(0, 0, 64, 64).data).join(',');
        c.remove();
        return d;
      }
      const none = pixels(''), zh = pixels('zh-CN'), ja = pixels('ja');
      return (none === zh) + ' ' + (none === ja) + ' ' + (zh === ja);
    })()
  )";
  // The third answer makes the first one count. If the Chinese and Japanese drawings were equal,
  // the fonts could not tell the two apart, and "no language matches Chinese" would prove nothing.
  EXPECT_EQ(evaluate(form->Wb(), probe), "true false false");
}

TEST_F(ReaderTest, PagesAreAskedForInChinese) {
  testsupport::PageServer server;
  std::string language;
  server.route("/lang.html", [&language](SoupServerMessage* msg) {
    const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg),
                                                     "Accept-Language");
    language = value != nullptr ? value : "<none>";
    testsupport::respond(msg, 200, "text/html; charset=utf-8", "<p>好</p>");
  });
  ASSERT_TRUE(load(server.url("/lang.html")));
  // Only the first five characters are compared: zh-CN must come first, while further languages or
  // weights may follow it.
  EXPECT_EQ(language.substr(0, 5), "zh-CN") << language;
}

// One page title with the h1 texts found beside it, and what headingFor and bookTitleFor must each
// make of them. The two answers differ only where a catalogue's title carries words about its
// chapter list.
struct TitleCase {
  const char* name;
  const char* title;
  std::vector<const char*> h1s;
  const char* heading;  // of a chapter
  const char* book;     // of a catalogue
};

class ReaderTitles : public ReaderTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(ReaderTitles, HeadingOfThePage) {
  const TitleCase& c = GetParam();
  // The page only provides a place where the reader script can be called; the title and the h1
  // texts under test are passed in as arguments.
  ASSERT_TRUE(load(chapter(1)));
  std::string h1s = "[";
  // Each entry leaves a comma behind it. JavaScript ignores one trailing comma in an array
  // literal, so a single h1 gives ["x",] with one element, and no h1 gives [].
  for (const char* h : c.h1s) h1s += js(h) + ",";
  h1s += "]";
  EXPECT_EQ(inReader("window.__talvenorReader.headingFor(" + js(c.title) + ", " + h1s + ")"),
            c.heading);
  EXPECT_EQ(inReader("window.__talvenorReader.bookTitleFor(" + js(c.title) + ", " + h1s + ")"),
            c.book);
}

// The cases fix these rules. Without a fitting h1, the title is cut at its first separator. An h1
// that begins the title wins, even with a separator inside it; one found elsewhere, like 青云书库, is
// ignored. A hyphen separates when spaced or between Han characters, so 2-1班 and Self-Driving stay
// whole. A leading separator is kept, as cutting there would leave nothing. Only bookTitleFor
// drops 最新章节列表.
INSTANTIATE_TEST_SUITE_P(
    RealShapedTitles, ReaderTitles,
    testing::Values(
        TitleCase{"ChapterBookCategorySite",
                  "第一章 小小灵娥_我师兄实在太稳健了_修真小说_笔趣阁",
                  {},
                  "第一章 小小灵娥",
                  "第一章 小小灵娥"},
        TitleCase{"ChapterWithItsOwnH1",
                  "第一章 小小灵娥_我师兄实在太稳健了_修真小说_笔趣阁",
                  {"我师兄实在太稳健了", "第一章 小小灵娥"},
                  "第一章 小小灵娥",
                  "第一章 小小灵娥"},
        TitleCase{"H1WithASeparatorInside",
                  "第九十九章 生死 | 决战_剑来_顶点小说",
                  {"第九十九章 生死 | 决战"},
                  "第九十九章 生死 | 决战",
                  "第九十九章 生死 | 决战"},
        TitleCase{"NewsSubscription",
                  "人工智能正在改变写作_网易订阅",
                  {},
                  "人工智能正在改变写作",
                  "人工智能正在改变写作"},
        TitleCase{"SpacedHyphens",
                  "第五百章 大结局 - 剑来 - 烽火戏诸侯 - 顶点小说",
                  {},
                  "第五百章 大结局",
                  "第五百章 大结局"},
        TitleCase{
            "HyphenBetweenHan", "第12章 夜雨-凡人修仙传-笔趣阁", {}, "第12章 夜雨", "第12章 夜雨"},
        TitleCase{"HyphenInsideAWord",
                  "Self-Driving Cars Are Here | Tech Weekly",
                  {},
                  "Self-Driving Cars Are Here",
                  "Self-Driving Cars Are Here"},
        TitleCase{"HyphenBetweenDigits",
                  "第八章 2-1班的新同学_校园风云_笔趣阁",
                  {},
                  "第八章 2-1班的新同学",
                  "第八章 2-1班的新同学"},
        TitleCase{"EmDash", "第三章 风起 — 雪中悍刀行", {}, "第三章 风起", "第三章 风起"},
        TitleCase{"H1NotAtTheStart", "剑道之巅_青云书库", {"青云书库"}, "剑道之巅", "剑道之巅"},
        TitleCase{"NoSeparator", "序章", {}, "序章", "序章"},
        TitleCase{"LeadingSeparatorKept", "_笔趣阁", {}, "_笔趣阁", "_笔趣阁"},
        TitleCase{"CatalogueTitle",
                  "我师兄实在太稳健了最新章节列表_我师兄实在太稳健了全文阅读_笔趣阁",
                  {},
                  "我师兄实在太稳健了最新章节列表",
                  "我师兄实在太稳健了"},
        TitleCase{"CatalogueWithItsH1",
                  "剑道之巅最新章节列表_剑道之巅全文阅读_笔下文学",
                  {"剑道之巅"},
                  "剑道之巅",
                  "剑道之巅"}),
    testsupport::ByName{});

TEST_F(ReaderTest, ChapterShowsItsOwnHeadingAndText) {
  ASSERT_TRUE(load(chapter(7)));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_EQ(heading(), sample::novelChapterTitle(7));
  EXPECT_EQ(evaluate(form->Wb(), "document.querySelectorAll('h1').length"), "1")
      << "the chapter's own heading is said once";
  const std::string text = visibleText(form->Wb());
  EXPECT_NE(text.find(sample::novelChapterMark(7)), std::string::npos);
  // Words the site puts around a chapter. Later tests look for 最新章节推荐 the other way round, as the
  // sign that the page itself is back.
  for (const char* clutter : {"广告位", "版权所有", "最新章节推荐", "加入书签"}) {
    EXPECT_EQ(text.find(clutter), std::string::npos) << clutter;
  }
}

// Readability's own threshold first: a short box that a low threshold takes for the article
// loses to the article itself; a page with only a little text still gets its view.
TEST_F(ReaderTest, DefaultThresholdFirstALowerOneOnlyWhenNothingIsFound) {
  testsupport::PageServer server;
  std::string article;
  // Each paragraph has 64 characters, so eight of them make 512, just over Readability's default
  // threshold of 500.
  for (int i = 0; i < 8; ++i) {
    article += "<p>第" + std::to_string(i) +
               "段：夜色渐深，山风穿过竹林，远处传来几声钟响，灯下的人放下手中的信，"
               "望向窗外的雨，雨声细密，像是有人在低声讲一个很长的故事。</p>";
  }
  // Readability's first pass drops blocks whose class looks unlikely, and "extra" is such a word,
  // so only the newsletter line is left. At 500 characters that is too little and the next pass
  // keeps the article; a low threshold would have accepted the newsletter.
  server.page("/extra.html",
              "<html><head><meta charset=utf-8><title>正文_站名</title></head><body>"
              "<div class=\"newsletter\"><p>订阅我们的每周通讯，第一时间获得新书与更新的消息。</p>"
              "</div><div class=\"post-extra\">" +
                  article + "</div></body></html>");
  server.page("/short.html",
              "<html><head><meta charset=utf-8><title>短文_站名</title></head><body>"
              "<div><p>只有一句很短的话，不足五百个字。</p></div></body></html>");
  ASSERT_TRUE(load(server.url("/extra.html")));
  ASSERT_EQ(toggle(), "shown");
  const std::string text = visibleText(form->Wb());
  // The paragraphs are numbered from 0, so 第7段 is the last one and shows that the article came
  // through to its end.
  EXPECT_NE(text.find("第7段"), std::string::npos) << text.substr(0, 300);
  ASSERT_TRUE(load(server.url("/short.html")));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_NE(visibleText(form->Wb()).find("只有一句很短的话"), std::string::npos);
}

TEST_F(ReaderTest, CatalogueShowsTheBookAndItsChaptersInOrderInColumns) {
  const std::u16string url = novel(sample::novelCataloguePath(kBook));
  ASSERT_TRUE(load(url));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_EQ(heading(), std::string(sample::bookById(kBook)->title));
  const std::string entries =
      evaluate(form->Wb(),
               "Array.from(document.querySelectorAll('.talvenor-catalogue a'), a => a.innerText + "
               "'|' + new URL(a.href).pathname).join('\\n')")
          .value_or("");
  std::string expected;
  // Built in the same form as the script's answer: title, bar, path, with newlines only between
  // entries. One comparison of the whole text thus catches a missing, doubled or misplaced chapter
  // as well as a wrong link.
  for (int n = 1; n <= sample::kNovelChapters; ++n) {
    if (n > 1) expected += '\n';
    expected += sample::novelChapterTitle(n) + "|" + sample::novelChapterPath(kBook, n);
  }
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(visibleText(form->Wb()).find("少年出身寒门"), std::string::npos) << "no blurb";
  // Several columns side by side on a wide pane.
  EXPECT_EQ(evaluate(form->Wb(),
                     "new Set(Array.from(document.querySelectorAll('.talvenor-catalogue li'),"
                     " li => li.getBoundingClientRect().left)).size > 1"),
            "true");
  // Switched while the view is already open, so the colour has to reach a page on show; hence the
  // polling instead of a single look.
  browser::setNightMode(true);
  EXPECT_TRUE(pumpUntil(
      [&] {
        return evaluate(form->Wb(), "getComputedStyle(document.body).backgroundColor") ==
               "rgb(29, 31, 33)";
      },
      5s));
}

// A new book's few chapters are its catalogue too, over a footer of links that the article
// finder picks; a short chapter with a few chapter links beside it stays a chapter.
TEST_F(ReaderTest, FewChaptersMakeACatalogueButNotBesideAChapter) {
  const sample::Book* book = sample::bookById(2);
  ASSERT_NE(book, nullptr);
  const sample::Site* site = sample::siteById(book->sites.front());
  ASSERT_NE(site, nullptr);
  ASSERT_TRUE(load(novel(sample::siteCataloguePath(site->slug, book->id))));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_EQ(heading(), std::string(book->title));
  const std::string entries =
      evaluate(form->Wb(),
               "Array.from(document.querySelectorAll('.talvenor-catalogue a'), a => a.innerText)"
               ".join('|')")
          .value_or("");
  // With no bar in the text, find gives npos and substr returns it whole, so a single entry or an
  // empty answer is compared as it is.
  EXPECT_EQ(entries.substr(0, entries.find('|')), "第一章 初入江湖") << entries;
  EXPECT_EQ(visibleText(form->Wb()).find("版权所有"), std::string::npos) << "no footer";

  testsupport::PageServer server;
  std::string text;
  // Four paragraphs of 64 characters make 256, well under Readability's 500, so this chapter is
  // short enough to be mistaken for a list. The three chapter links after it supply the
  // temptation.
  for (int i = 0; i < 4; ++i) {
    text += "<p>第" + std::to_string(i) +
            "段：夜色渐深，山风穿过竹林，远处传来几声钟响，灯下的人放下手中的信，"
            "望向窗外的雨，雨声细密，像是有人在低声讲一个很长的故事。</p>";
  }
  server.page("/chapter.html",
              "<html><head><meta charset=utf-8><title>第二章 风起云涌_站名</title></head><body>"
              "<h1>第二章 风起云涌</h1><div id=content>" +
                  text +
                  "</div><ul class=latest><li><a href=/1.html>第一章 初入江湖</a>"
                  "<li><a href=/3.html>第三章 夜半惊变</a><li><a href=/4.html>第四章 故人来信</a>"
                  "</ul></body></html>");
  ASSERT_TRUE(load(server.url("/chapter.html")));
  ASSERT_EQ(toggle(), "shown");
  EXPECT_EQ(heading(), "第二章 风起云涌");
  EXPECT_NE(visibleText(form->Wb()).find("第3段"), std::string::npos);
  EXPECT_EQ(evaluate(form->Wb(), "document.querySelectorAll('.talvenor-catalogue').length"), "0");
}

// Handlers, scripts, frames and javascript: links of the page stay out of the view, and none
// of them runs when it is shown.
TEST_F(ReaderTest, HostileMarkupStaysOutOfTheView) {
  testsupport::PageServer server;
  std::string body;
  for (int i = 0; i < 6; ++i) {
    // Each handler or script writes its own word into window.ran, so a failure names the one that
    // ran.
    body += "<p onclick=\"window.ran = (window.ran || '') + 'click'\">第" + std::to_string(i) +
            "段正文：山风穿过竹林，远处传来几声钟响，灯下的人放下手中的信，望向窗外的雨。"
            "雨声细密，像是有人在低声讲一个很长的故事。</p>";
  }
  // The missing image matters most: its onerror fires with no click if the attribute reaches the
  // view. The 下一章 link carries a javascript: address, so it also tests what the view takes for a
  // chapter link.
  body +=
      "<p><img src=\"/missing.png\" onerror=\"window.ran = (window.ran || '') + 'onerror'\">"
      "<a href=\"javascript:window.ran='link'\">看这里</a> "
      "<a href=\"/ok.html\" onmouseover=\"window.ran='over'\">正常链接</a></p>"
      "<iframe src=\"/frame.html\"></iframe><script>window.ran = 'script';</script>"
      "<svg><script>window.ran = 'svg'</script></svg>"
      "<form action=\"javascript:window.ran='form'\"><button>按钮</button></form>"
      "<p><a href=\"javascript:window.ran='next'\">下一章</a> <a href=\"/ch2.html\">目录</a></p>";
  server.page("/hostile.html",
              "<html><head><meta charset=utf-8><title>第一章 风起_书名_站名</title></head><body>"
              "<div id=\"content\">" +
                  body + "</div></body></html>");
  ASSERT_TRUE(load(server.url("/hostile.html")));
  // The page's own scripts ran once on the page itself; from here nothing may add to it.
  ASSERT_TRUE(evaluate(form->Wb(), "window.ran = ''; 'reset'").has_value());
  ASSERT_EQ(toggle(), "shown");
  // Gives a failing image load or a late script time to act; checking at once could pass too
  // early.
  pumpFor(500ms);
  EXPECT_EQ(evaluate(form->Wb(), "window.ran"), "");
  // Lists each offending attribute as tag and name, so a failure shows what slipped through and an
  // empty text means none did.
  EXPECT_EQ(evaluate(form->Wb(),
                     "Array.from(document.querySelectorAll('*')).flatMap(e => "
                     "Array.from(e.attributes).filter(a => /^on/i.test(a.name) || "
                     "/^\\s*javascript:/i.test(a.value)).map(a => e.tagName + ' ' + a.name))"
                     ".join(',')"),
            "");
  EXPECT_EQ(
      evaluate(form->Wb(), "document.querySelectorAll('script, iframe, form, button, svg').length"),
      "0");
  EXPECT_EQ(evaluate(form->Wb(),
                     "Array.from(document.links, a => new URL(a.href).pathname)"
                     ".sort().join(',')"),
            "/ch2.html,/ok.html")
      << "only web links stay; the javascript: 下一章 is gone";
  EXPECT_NE(visibleText(form->Wb()).find("第5段正文"), std::string::npos);
}

// A turn inside the view: the chapter after the one shown was fetched ahead, the turn shows
// it at its top with its own heading and address, the view stays on, and Back goes page by
// page, down to the page the view was made from.
TEST_F(ReaderTest, ChaptersTurnInsideTheViewFromTheChapterFetchedAhead) {
  ASSERT_TRUE(load(chapter(2)));
  ASSERT_EQ(toggle(), "shown");
  const std::string third = sample::novelChapterPath(kBook, 3);
  // Exactly one request is wanted: a second fetch would move the count past 1.
  EXPECT_TRUE(pumpUntil([&] { return sites.requestCount(third) == 1; }, 10s))
      << "the next chapter is fetched ahead";
  // The server counts a request before the pane has the chapter ready, so the count alone is too
  // early a signal for a turn that must use the fetched copy.
  ASSERT_TRUE(
      pumpUntil([&] { return inReader("window.__talvenorReader.aheadReady()") == "true"; }, 10s));
  // Without this scroll, the later check for scrollY 0 would hold even if the turn left the
  // position alone.
  ASSERT_TRUE(evaluate(form->Wb(), "window.scrollTo(0, 400); 'scrolled'").has_value());

  form->Wb().turnChapter(browser::ReaderTurn::Next);
  ASSERT_EQ(awaitResult(), "turned");
  EXPECT_EQ(sites.requestCount(third), 1) << "the turn used the chapter fetched ahead";
  EXPECT_EQ(form->Wb().currentAddress(), chapter(3));
  EXPECT_EQ(heading(), sample::novelChapterTitle(3));
  EXPECT_NE(visibleText(form->Wb()).find(sample::novelChapterMark(3)), std::string::npos);
  EXPECT_EQ(evaluate(form->Wb(), "window.scrollY"), "0");
  EXPECT_TRUE(readerShown());
  EXPECT_TRUE(
      pumpUntil([&] { return sites.requestCount(sample::novelChapterPath(kBook, 4)) == 1; }, 10s))
      << "and the one after it is fetched ahead in turn";

  form->Wb().turnChapter(browser::ReaderTurn::Previous);
  ASSERT_EQ(awaitResult(), "turned");
  EXPECT_EQ(form->Wb().currentAddress(), chapter(2));
  EXPECT_EQ(heading(), sample::novelChapterTitle(2));

  form->Wb().turnChapter(browser::ReaderTurn::Catalogue);
  ASSERT_EQ(awaitResult(), "turned");
  EXPECT_EQ(form->Wb().currentAddress(), novel(sample::novelCataloguePath(kBook)));
  EXPECT_EQ(heading(), std::string(sample::bookById(kBook)->title));
  EXPECT_EQ(evaluate(form->Wb(), "document.querySelectorAll('.talvenor-catalogue a').length"),
            std::to_string(sample::kNovelChapters));

  // Back: the catalogue, chapter 2 again, chapter 3, chapter 2 in the view, chapter 2's page.
  const std::vector<std::pair<std::u16string, std::string>> back = {
      {chapter(2), sample::novelChapterTitle(2)},
      {chapter(3), sample::novelChapterTitle(3)},
      {chapter(2), sample::novelChapterTitle(2)},
  };
  // Address and heading are awaited together, because chapter 2 occurs twice in this history and
  // the address alone does not show that the content has followed.
  for (const auto& [url, title] : back) {
    form->Wb().goBack();
    EXPECT_TRUE(
        pumpUntil([&] { return form->Wb().currentAddress() == url && heading() == title; }, 10s))
        << title;
    EXPECT_TRUE(readerShown());
  }
  // This last step keeps the address, as the view of chapter 2 and its page share one. Only the
  // reader's state and the site's own words tell them apart.
  form->Wb().goBack();
  EXPECT_TRUE(pumpUntil([&] { return !readerShown(); }, 10s));
  EXPECT_NE(visibleText(form->Wb()).find("最新章节推荐"), std::string::npos)
      << "the page as it was";
  EXPECT_EQ(form->Wb().currentAddress(), chapter(2));
}

// Turning the view off on a chapter turned to inside it shows that chapter's own page.
TEST_F(ReaderTest, ViewOffOnATurnedChapterShowsItsPage) {
  ASSERT_TRUE(load(chapter(9)));
  ASSERT_EQ(toggle(), "shown");
  form->Wb().turnChapter(browser::ReaderTurn::Next);
  ASSERT_EQ(awaitResult(), "turned");
  ASSERT_EQ(toggle(), "restored");
  EXPECT_TRUE(browsertest::loaded(form->Wb(), chapter(10)));
  // The turned view already had chapter 10's address, so loaded() can hold before the page has
  // replaced it. The site's words and the chapter's mark are therefore awaited together.
  EXPECT_TRUE(pumpUntil(
      [&] {
        const std::string text = visibleText(form->Wb());
        return text.find("最新章节推荐") != std::string::npos &&
               text.find(sample::novelChapterMark(10)) != std::string::npos;
      },
      10s));
  EXPECT_FALSE(readerShown());
}

// Without the view, the keys follow the same links as any click would; a page without such
// a link stays where it is.
TEST_F(ReaderTest, WithoutTheViewTurnsOpenThePagesLinks) {
  ASSERT_TRUE(load(chapter(5)));
  form->Wb().turnChapter(browser::ReaderTurn::Next);
  // The address is still chapter 5's until the link is followed, so this wait cannot succeed
  // early.
  EXPECT_TRUE(browsertest::loaded(form->Wb(), chapter(6)));
  EXPECT_FALSE(readerShown());
  form->Wb().turnChapter(browser::ReaderTurn::Catalogue);
  EXPECT_TRUE(browsertest::loaded(form->Wb(), novel(sample::novelCataloguePath(kBook))));

  testsupport::PageServer server;
  server.page("/alone.html", "<html><body><p>没有章节链接。</p></body></html>");
  ASSERT_TRUE(load(server.url("/alone.html")));
  testing::internal::CaptureStderr();
  form->Wb().turnChapter(browser::ReaderTurn::Next);
  const std::string answer = awaitResult();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, "no link");
  EXPECT_NE(err.find("no next link"), std::string::npos) << err;
  EXPECT_EQ(form->Wb().currentAddress(), server.url("/alone.html"));
}

}  // namespace

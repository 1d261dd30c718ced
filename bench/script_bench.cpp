// SPDX-License-Identifier: GPL-3.0-or-later

// Traditional characters in the reader view: converting a 10,000-character chapter against
// showing that chapter in the reader view without conversion, side by side in one run.

#include <benchmark/benchmark.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "gui_pump.h"
#include "support/loopback.h"
#include "web/script.h"
#include "web/temporary_folder.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 15;
constexpr std::size_t kChapterChars = 10000;
constexpr double kTarget = 0.2;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Paragraphs of a chapter as novel sites write them, to kChapterChars characters.
std::u16string chapterText() {
  const std::u16string sentences[] = {
      u"山门外的云海翻涌不息，少年背着剑站在石阶上，望着远处的群峰出神。",
      u"师兄说过，修行之路从来没有捷径，唯有日复一日的苦练才能走到最后。",
      u"这里的风很冷，他却觉得心里有一团火，烧得他无法入睡。",
      u"长老们在大殿里议论纷纷，谁也说不清那道剑光究竟从何而来。",
  };
  std::u16string text;
  for (std::size_t i = 0; text.size() < kChapterChars; ++i) {
    text += sentences[i % 4];
    if (i % 3 == 2) text += u"\n";
  }
  text.resize(kChapterChars);
  return text;
}

std::string chapterPage(const std::u16string& text) {
  std::string html =
      "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<title>第一章 山门_剑道之巅_武侠小说_青云书库</title></head><body>"
      "<div class=\"nav\"><a href=\"/\">首页</a> &gt; <a href=\"/book/\">剑道之巅</a></div>"
      "<h1>第一章 山门</h1><div id=\"content\">";
  for (const std::u16string& paragraph : ModPub::Split(text, u"\n")) {
    html += "<p>" + ModPub::ToUtf8(paragraph) + "</p>";
  }
  html +=
      "</div><div class=\"bottem\"><a href=\"/book/0.html\">上一章</a>"
      "<a href=\"/book/\">目录</a><a href=\"/book/2.html\">下一章</a></div></body></html>";
  return html;
}

struct Figures {
  double showMs = 0, convertMs = 0, oneThreadMs = 0, firstOpenMs = 0, ratio = 0;
} figures;

void BM_ConvertChapterAgainstShowingTheReaderView(benchmark::State& state) {
  if (!tk::initToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  benchgui::MessagesToStderr messages;
  const std::u16string text = chapterText();
  const std::vector<std::u16string> paragraphs = ModPub::Split(text, u"\n");
  testsupport::LoopbackServer server;
  server.page("/book/1.html", chapterPage(text));

  // First use opens the configuration; the figures below are the conversions after it.
  auto start = std::chrono::steady_clock::now();
  ModPub::convertScript(u"剑", ModPub::ScriptConversion::ToTraditional);
  figures.firstOpenMs = msSince(start);

  auto form = std::make_unique<Form1>();
  form->Form_Load();
  form->window().show();
  std::string answer;
  form->Wb().onReaderView = [&](std::string result) { answer = std::move(result); };
  std::vector<double> shows, conversions, oneThread;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      const std::u16string url = server.url("/book/1.html?r=" + std::to_string(i));
      if (!benchgui::loadPane(*form, url, 20s)) {
        state.SkipWithError("the chapter did not load");
        return;
      }
      answer.clear();
      start = std::chrono::steady_clock::now();
      form->Wb().toggleReaderView();
      if (!benchgui::pumpUntil([&] { return !answer.empty(); }, 20s) || answer != "shown") {
        state.SkipWithError("the reader view did not show");
        return;
      }
      shows.push_back(msSince(start));

      // The view's own work after it is shown (painting, the chapter fetched ahead) settles
      // first, so the figure is the conversion's alone. As the reader view asks for it: one
      // text per paragraph, converted off the window's thread and answered on its loop.
      benchgui::pumpFor(400ms);
      bool converted = false;
      start = std::chrono::steady_clock::now();
      ModPub::convertScriptAsync(paragraphs, ModPub::ScriptConversion::ToTraditional,
                                 [&](std::vector<std::u16string> result) {
                                   converted = result.size() == paragraphs.size();
                                 });
      if (!benchgui::pumpUntil([&] { return converted; }, 20s)) {
        state.SkipWithError("the conversion did not answer");
        return;
      }
      conversions.push_back(msSince(start));

      // The same text in one piece on the window's thread, for scale.
      start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(
          ModPub::convertScript(text, ModPub::ScriptConversion::ToTraditional).data());
      oneThread.push_back(msSince(start));
    }
  }
  figures.showMs = median(shows);
  figures.convertMs = median(conversions);
  figures.oneThreadMs = median(oneThread);
  figures.ratio = figures.showMs > 0 ? figures.convertMs / figures.showMs : 0;
  state.counters["reader_view_ms"] = figures.showMs;
  state.counters["convert_ms"] = figures.convertMs;
  state.counters["ratio"] = figures.ratio;
  form.reset();
  benchgui::pumpFor(200ms);
}

BENCHMARK(BM_ConvertChapterAgainstShowingTheReaderView)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // What a filter compile cut short leaves goes where the next run sweeps it (before any
  // thread starts).
  ModPub::useOwnTemporaryFolder();
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (figures.showMs > 0) {
    std::printf(
        "a %zu-character chapter: converted to Traditional in %.2f ms, reader view shown "
        "without conversion in %.1f ms, ratio %.3f (target <= %.2f: %s); opening the "
        "conversion on first use %.1f ms; in one piece on the window's thread %.2f ms\n",
        kChapterChars, figures.convertMs, figures.showMs, figures.ratio, kTarget,
        figures.ratio <= kTarget ? "met" : "MISSED", figures.firstOpenMs, figures.oneThreadMs);
  }
  benchmark::Shutdown();
  return 0;
}

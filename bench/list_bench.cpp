// SPDX-License-Identifier: GPL-3.0-or-later

// A list of a thousand and of ten thousand entries in a maximised window: filling the title
// list and painting it, against parsing the same rows out of a results page with the engine's
// own parser. Both sides run in each
// iteration, so the ratio compares one run's figures side by side.
//
// Fill and paint: the entries go into a shown list box with the window's tab stops, and the
// clock stops at the first frame painted after the last of them reached the list's model.
// Clearing the list is timed on its own; an idle frame shows the wait any painted change has.
// The main thread's CPU time is given beside the wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "engines/parsed.h"
#include "engines/sodu.h"
#include "gui_pump.h"
#include "web/text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The main thread's own CPU time: the work, without the wait for the next frame.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A results page of the paging search: five heading rows, the book rows, three footer rows.
std::u16string pagingPage(int rows) {
  std::u16string page =
      uR"(<html><table><tr><td>关键字：星河</td></tr><tr><th>书名</th></tr><tr><th>作者</th></tr>)"
      uR"(<tr><th>更新</th></tr><tr><th>状态</th></tr>)";
  for (int i = 0; i < rows; ++i) {
    const std::u16string n = ModPub::FromUtf8(std::to_string(i));
    page += uR"(<tr><td>&nbsp;&nbsp;&nbsp;<a href=http://b.invalid/mulu_)" + n +
            u".html>星河旅人第" + n + u"部</a></td></tr>";
  }
  page += uR"(<tr><td>合计</td></tr><tr><td>页码</td></tr><tr><td>尾)";
  page += u"<p align=center><td>下一页</td></p></html>";
  return page;
}

// Waits for a frame painted after now.
bool waitForPaint(tk::Window& window) {
  bool painted = false;
  auto clock = window.gtk().get_frame_clock();
  auto c = clock->signal_paint().connect([&painted] { painted = true; });
  window.gtk().queue_draw();
  const bool ok = benchgui::pumpUntil([&] { return painted; }, 10s);
  c.disconnect();
  return ok;
}

void BM_FillAndPaintVsParse(benchmark::State& state) {
  if (!tk::initToolkit()) throw std::runtime_error("no display");
  const int rows = static_cast<int>(state.range(0));
  const std::u16string page = pagingPage(rows);

  // Maximised, with the list growing into the height as the site list does in the tool, so
  // as many rows are on screen as a reader sees.
  tk::Window window;
  window.setClientSize(8715, 6840);
  tk::ListBox list(window, tk::Rect{120, 1320, 2415, 3660});
  list.setTabStops({200, 500});
  window.setLayoutSize(8715, 6840);
  window.area().setStretch(list.widget(), false, true);
  window.show();
  state.counters["maximised_by_window_manager"] = benchgui::fillScreen(window.gtk()) ? 1 : 0;
  benchgui::pumpFor(300ms);
  state.counters["list_height_px"] = list.widget().get_height();
  state.counters["window_height_px"] = window.gtk().get_height();

  double parseCpu = 0, fillCpu = 0;
  Clock::duration parseTime{}, fillTime{}, clearTime{}, frameTime{};
  std::size_t parsed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = threadSeconds();
    const engines::Parsed target = engines::ParseSoDuPagingRows(page);
    const auto t1 = Clock::now();
    const double c1 = threadSeconds();
    for (const std::u16string& entry : target.entries) list.addItem(entry);
    list.selectedIndex();  // the model holds every entry from here on
    if (!waitForPaint(window)) state.SkipWithError("no frame painted");
    const auto t2 = Clock::now();
    const double c2 = threadSeconds();
    parseCpu += c1 - c0;
    fillCpu += c2 - c1;
    list.clear();
    if (!waitForPaint(window)) state.SkipWithError("no frame painted");
    const auto t3 = Clock::now();
    // A frame with nothing changed: the floor any painted change waits for.
    if (!waitForPaint(window)) state.SkipWithError("no frame painted");
    frameTime += Clock::now() - t3;
    parsed = target.entries.size();
    parseTime += t1 - t0;
    fillTime += t2 - t1;
    clearTime += t3 - t2;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const auto n = static_cast<double>(state.iterations());
  auto ms = [n](Clock::duration d) { return std::chrono::duration<double>(d).count() * 1e3 / n; };
  state.counters["rows"] = static_cast<double>(parsed);
  state.counters["parse_ms"] = ms(parseTime);
  state.counters["fill_paint_ms"] = ms(fillTime);
  state.counters["clear_paint_ms"] = ms(clearTime);
  state.counters["idle_frame_ms"] = ms(frameTime);
  state.counters["fill_paint_cpu_vs_parse_cpu"] = fillCpu / parseCpu;
  state.counters["fill_paint_vs_parse"] =
      std::chrono::duration<double>(fillTime) / std::chrono::duration<double>(parseTime);
}

BENCHMARK(BM_FillAndPaintVsParse)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

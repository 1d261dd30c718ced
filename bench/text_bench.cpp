// Text comparison (letter case ignored) against a plain exact std::u16string_view::find over
// the same page and markers, timed side by side in each iteration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "web/modpub.h"
#include "web/text.h"

namespace {

using Clock = std::chrono::steady_clock;

// About 1 MiB of UTF-16 shaped like a search result page: mixed-case tags, Chinese titles,
// and the markers the engines cut and split at.
const std::u16string& resultPage() {
  static const std::u16string page = [] {
    const std::u16string titles[] = {u"斗破苍穹", u"凡人修仙传", u"诛仙",     u"雪中悍刀行",
                                     u"庆余年",   u"遮天",       u"完美世界", u"大主宰"};
    const std::u16string authors[] = {u"天蚕土豆", u"忘语", u"萧鼎", u"烽火戏诸侯", u"猫腻"};
    std::u16string p =
        u"<HTML><head><META http-equiv=Content-Type content=\"text/html; charset=gb2312\">"
        u"<title>搜书结果</title><script src=\"stv.js\"></script></head>\r\n<BODY>"
        u"<DIV class=Main><Span class=red>关键字</Span>：斗破<table >\r\n"
        u"<tr><td><b>书名</b></td><td><b>作者</b></td><td><b>操作</b></td></tr>\r\n";
    for (int i = 0; p.size() < (1u << 19); ++i) {
      const std::u16string id = std::u16string(u"10") + char16_t(u'0' + i % 10) +
                                char16_t(u'0' + (i / 10) % 10) + char16_t(u'0' + (i / 100) % 10);
      // Some rows write their tags in capitals, as hand-edited pages do.
      const bool caps = i % 7 == 3;
      p += caps ? u"<TR><TD class=tl>" : u"<tr><td class=tl>";
      p += caps ? u"<A HREF=\"" : u"<a href=\"";
      p += u"http://book.example/Book/" + id + u".aspx\" target=_blank>";
      p += titles[i % 8];
      p += caps ? u"</A><TD class=xt>" : u"</a><td class=xt>";
      p += authors[i % 5];
      p += u"</td><TD><FONT color=#666666>最新章节：第" + id + u"章 风起云涌</FONT></TD>";
      p += u"<td><a href=\"ReadDirectory.aspx?DirectoryID=" + id + u"\">目录</a></td>";
      p += caps ? u"</TR>\r\n" : u"</tr>\r\n";
    }
    p += u"</table><!--页脚分页--><p align=center><a href=\"?page=2\">"
         u"<font color=blue>下一页</font></a></p></DIV></BODY></HTML>";
    return p;
  }();
  return page;
}

const std::u16string_view kMarkers[] = {u"<a href=", u"</a>", u"target=_blank>",
                                        u"最新章节", u"<tr",  u"<td class=xt>"};

// Engine-style work: cut the result block, split it into rows, slice title and link.
std::size_t engineWorkText(std::u16string_view page) {
  using namespace ModPub;
  const std::u16string block = CutBetween(page, u"<table >", u"<!--页脚分页-->");
  const auto rows = Split(block, u"<tr>");
  std::size_t sink = 0;
  for (long i = 1; i <= LastIndex(rows); ++i) {
    const std::u16string& row = Piece(rows, i);
    const auto a = static_cast<long>(positionOf(row, u"<a href=\""));
    const auto b = static_cast<long>(positionOf(row, u"\" target=_blank>"));
    const auto e = static_cast<long>(positionOf(row, u"</a>"));
    if (a == 0 || b == 0 || e == 0) continue;
    sink += slice(row, a + 9, b - a - 9).size() + slice(row, b + 16, e - b - 16).size();
  }
  return sink;
}

// The same steps with exact std::u16string_view::find: the baseline.
std::size_t engineWorkExact(std::u16string_view page) {
  constexpr auto npos = std::u16string_view::npos;
  const std::size_t s = page.find(u"<table >");
  const std::size_t e = page.find(u"<!--页脚分页-->");
  if (s == npos || e == npos || e < s) return 0;
  const std::u16string block(page.substr(s, e - s));
  const std::u16string_view b(block);
  std::vector<std::u16string> rows;
  constexpr std::u16string_view sep = u"<tr>";
  for (std::size_t from = 0;;) {
    const std::size_t at = b.find(sep, from);
    rows.emplace_back(b.substr(from, at == npos ? npos : at - from));
    if (at == npos) break;
    from = at + sep.size();
  }
  std::size_t sink = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::u16string_view row(rows[i]);
    const std::size_t ha = row.find(u"<a href=\"");
    const std::size_t hb = row.find(u"\" target=_blank>");
    const std::size_t he = row.find(u"</a>");
    if (ha == npos || hb == npos || he == npos) continue;
    sink += std::u16string(row.substr(ha + 9, hb - ha - 9)).size() +
            std::u16string(row.substr(hb + 16, he - hb - 16)).size();
  }
  return sink;
}

std::size_t scanText(std::u16string_view page) {
  std::size_t found = 0;
  for (const auto marker : kMarkers) {
    for (std::size_t at = ModPub::positionOf(page, marker); at != 0;
         at = ModPub::positionOf(page, marker, ModPub::Compare::Text, at + marker.size())) {
      ++found;
    }
  }
  return found;
}

std::size_t scanExact(std::u16string_view page) {
  std::size_t found = 0;
  for (const auto marker : kMarkers) {
    for (std::size_t at = page.find(marker); at != std::u16string_view::npos;
         at = page.find(marker, at + marker.size())) {
      ++found;
    }
  }
  return found;
}

// Times both variants in every iteration and reports ns per code unit and their ratio.
template <std::size_t (*Text)(std::u16string_view), std::size_t (*Exact)(std::u16string_view)>
void sideBySide(benchmark::State& state) {
  const std::u16string& page = resultPage();
  std::chrono::duration<double> textTime{0}, exactTime{0};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(Text(page));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(Exact(page));
    const auto t2 = Clock::now();
    textTime += t1 - t0;
    exactTime += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double units = static_cast<double>(page.size()) * static_cast<double>(state.iterations());
  state.counters["code_units"] = static_cast<double>(page.size());
  state.counters["ns_per_unit_text"] = textTime.count() * 1e9 / units;
  state.counters["ns_per_unit_exact_find"] = exactTime.count() * 1e9 / units;
  state.counters["ratio_vs_exact_find"] = textTime.count() / exactTime.count();
  state.counters["found_text"] = static_cast<double>(Text(page));
  state.counters["found_exact"] = static_cast<double>(Exact(page));
}

void BM_EngineCutSplitSlice(benchmark::State& state) {
  sideBySide<engineWorkText, engineWorkExact>(state);
}
void BM_MarkerScan(benchmark::State& state) { sideBySide<scanText, scanExact>(state); }

BENCHMARK(BM_EngineCutSplitSlice)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkerScan)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later

// The text tools against exact-search floors on the same work: every search finds the same
// matches on each side (the counts are checked), at page sizes from 4 Ki to 16 Mi code units.
//
// The text-comparison side reads a page whose tags are written in mixed letter case; the
// exact floors read the same page with its ASCII letters lowered, so both find the same
// occurrences at the same places. Floors: std::u16string_view::find, std::search with
// std::boyer_moore_horspool_searcher over the code units, and glibc's memmem over the bytes.

#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "web/modpub.h"
#include "web/text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto npos = std::u16string_view::npos;

// A search result page of at least size code units: mixed-case tags, Chinese titles, and
// the markers the engines cut and split at.
std::u16string makeResultPage(std::size_t size) {
  const std::u16string titles[] = {u"斗破苍穹", u"凡人修仙传", u"诛仙",     u"雪中悍刀行",
                                   u"庆余年",   u"遮天",       u"完美世界", u"大主宰"};
  const std::u16string authors[] = {u"天蚕土豆", u"忘语", u"萧鼎", u"烽火戏诸侯", u"猫腻"};
  std::u16string p =
      u"<HTML><head><META http-equiv=Content-Type content=\"text/html; charset=gb2312\">"
      u"<title>搜书结果</title><script src=\"stv.js\"></script></head>\r\n<BODY>"
      u"<DIV class=Main><Span class=red>关键字</Span>：斗破<table >\r\n"
      u"<tr><td><b>书名</b></td><td><b>作者</b></td><td><b>操作</b></td></tr>\r\n";
  for (int i = 0; p.size() < size; ++i) {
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
}

std::u16string lowerAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  return text;
}

struct Pages {
  std::u16string mixed;    // what the text comparison reads
  std::u16string lowered;  // what the exact floors read
};

const Pages& pagesOf(std::size_t size) {
  static std::map<std::size_t, Pages> made;
  auto it = made.find(size);
  if (it == made.end()) {
    std::u16string mixed = makeResultPage(size);
    std::u16string lowered = lowerAscii(mixed);
    it = made.emplace(size, Pages{std::move(mixed), std::move(lowered)}).first;
  }
  return it->second;
}

const std::u16string_view kMarkers[] = {u"<a href=", u"</a>", u"target=_blank>",
                                        u"最新章节", u"<tr",  u"<td class=xt>"};

// One exact search: 0-based index of needle in text at or after from, npos if none.
using Search = std::size_t (*)(std::u16string_view text, std::u16string_view needle,
                               std::size_t from);

std::size_t viaFind(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  return text.find(needle, from);
}

std::size_t viaHorspool(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  if (from > text.size()) return npos;
  const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                              std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
  return it == text.end() ? npos : static_cast<std::size_t>(it - text.begin());
}

// memmem over the bytes; a match at an odd byte offset straddles two code units and is
// skipped.
std::size_t viaMemmem(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  if (from > text.size()) return npos;
  const auto* base = reinterpret_cast<const char*>(text.data());
  const std::size_t bytes = text.size() * 2;
  const std::size_t needleBytes = needle.size() * 2;
  for (std::size_t at = from * 2; at + needleBytes <= bytes;) {
    const void* hit = memmem(base + at, bytes - at, needle.data(), needleBytes);
    if (hit == nullptr) return npos;
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (offset % 2 == 0) return offset / 2;
    at = offset + 1;
  }
  return npos;
}

std::size_t viaPositionOf(std::u16string_view text, std::u16string_view needle, std::size_t from,
                          ModPub::Compare mode) {
  const std::size_t at = ModPub::positionOf(text, needle, mode, from + 1);
  return at == 0 ? npos : at - 1;
}
std::size_t viaText(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  return viaPositionOf(text, needle, from, ModPub::Compare::Text);
}
std::size_t viaExact(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  return viaPositionOf(text, needle, from, ModPub::Compare::Exact);
}

// Every occurrence of every marker.
std::size_t scan(std::u16string_view page, Search search) {
  std::size_t found = 0;
  for (const auto marker : kMarkers) {
    for (std::size_t at = search(page, marker, 0); at != npos;
         at = search(page, marker, at + marker.size())) {
      ++found;
    }
  }
  return found;
}

// Engine-style work: cut the result block, split it into rows, slice title and link out of
// each row. The tool's side uses CutBetween, Split, positionOf and slice; the floors do the
// same steps with their exact search.
struct Work {
  std::size_t rows = 0;
  std::size_t units = 0;  // code units sliced out
  bool operator==(const Work&) const = default;
};

Work engineWorkText(std::u16string_view page) {
  using namespace ModPub;
  const std::u16string block = CutBetween(page, u"<table >", u"<!--页脚分页-->");
  const auto rows = Split(block, u"<tr>");
  Work w;
  for (long i = 1; i <= LastIndex(rows); ++i) {
    const std::u16string& row = Piece(rows, i);
    const auto a = static_cast<long>(positionOf(row, u"<a href=\""));
    const auto b = static_cast<long>(positionOf(row, u"\" target=_blank>"));
    const auto e = static_cast<long>(positionOf(row, u"</a>"));
    if (a == 0 || b == 0 || e == 0) continue;
    ++w.rows;
    w.units += slice(row, a + 9, b - a - 9).size() + slice(row, b + 16, e - b - 16).size();
  }
  return w;
}

Work engineWorkWith(std::u16string_view page, Search search) {
  const std::size_t s = search(page, u"<table >", 0);
  const std::size_t e = search(page, u"<!--页脚分页-->", 0);
  if (s == npos || e == npos || e < s) return {};
  const std::u16string block(page.substr(s, e - s));
  const std::u16string_view b(block);
  std::vector<std::u16string> rows;
  constexpr std::u16string_view sep = u"<tr>";
  for (std::size_t from = 0;;) {
    const std::size_t at = search(b, sep, from);
    rows.emplace_back(b.substr(from, at == npos ? npos : at - from));
    if (at == npos) break;
    from = at + sep.size();
  }
  Work w;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::u16string_view row(rows[i]);
    const std::size_t ha = search(row, u"<a href=\"", 0);
    const std::size_t hb = search(row, u"\" target=_blank>", 0);
    const std::size_t he = search(row, u"</a>", 0);
    if (ha == npos || hb == npos || he == npos) continue;
    ++w.rows;
    w.units += std::u16string(row.substr(ha + 9, hb - ha - 9)).size() +
               std::u16string(row.substr(hb + 16, he - hb - 16)).size();
  }
  return w;
}

struct Side {
  const char* name;
  std::function<std::size_t()> run;  // a result that must agree across sides
  std::chrono::duration<double> time{0};
  std::size_t result = 0;
};

// Runs every side once per iteration, in turn, and reports ns per code unit for each and
// its ratio to the first floor named floorName.
void sideBySide(benchmark::State& state, std::vector<Side>& sides, std::size_t units,
                const char* floorName) {
  for (auto& side : sides) side.result = side.run();
  for (const auto& side : sides) {
    if (side.result != sides.front().result) {
      state.SkipWithError(
          (std::string(side.name) + " disagrees with " + sides.front().name).c_str());
      return;
    }
  }
  for (auto _ : state) {
    std::chrono::duration<double> first{0};
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(sides[k].run());
      const auto spent = Clock::now() - t0;
      sides[k].time += spent;
      if (k == 0) first = spent;
    }
    state.SetIterationTime(first.count());
  }
  const double all = static_cast<double>(units) * static_cast<double>(state.iterations());
  const Side* floor = nullptr;
  for (const auto& side : sides) {
    if (std::string_view(side.name) == floorName) floor = &side;
  }
  state.counters["code_units"] = static_cast<double>(units);
  for (const auto& side : sides) {
    state.counters[std::string("ns_per_unit_") + side.name] = side.time.count() * 1e9 / all;
    if (floor != nullptr && &side != floor) {
      state.counters[std::string("ratio_") + side.name + "_vs_" + floorName] =
          side.time.count() / floor->time.count();
    }
  }
}

void BM_MarkerScan(benchmark::State& state) {
  const Pages& pages = pagesOf(static_cast<std::size_t>(state.range(0)));
  const std::u16string_view mixed(pages.mixed), lowered(pages.lowered);
  std::vector<Side> sides = {
      {"text", [&] { return scan(mixed, viaText); }},
      {"exact", [&] { return scan(lowered, viaExact); }},
      {"find", [&] { return scan(lowered, viaFind); }},
      {"horspool", [&] { return scan(lowered, viaHorspool); }},
      {"memmem", [&] { return scan(lowered, viaMemmem); }},
  };
  sideBySide(state, sides, pages.mixed.size(), "memmem");
  state.counters["matches"] = static_cast<double>(sides.front().result);
}

void BM_EngineCutSplitSlice(benchmark::State& state) {
  const Pages& pages = pagesOf(static_cast<std::size_t>(state.range(0)));
  const std::u16string_view mixed(pages.mixed), lowered(pages.lowered);
  // Rows and sliced units folded into one number that every side must reproduce.
  auto key = [](const Work& w) { return w.rows * 1000003u + w.units; };
  std::vector<Side> sides = {
      {"text", [&] { return key(engineWorkText(mixed)); }},
      {"find", [&] { return key(engineWorkWith(lowered, viaFind)); }},
      {"horspool", [&] { return key(engineWorkWith(lowered, viaHorspool)); }},
      {"memmem", [&] { return key(engineWorkWith(lowered, viaMemmem)); }},
  };
  sideBySide(state, sides, pages.mixed.size(), "memmem");
  const Work work = engineWorkText(mixed);
  state.counters["rows"] = static_cast<double>(work.rows);
  state.counters["units_sliced"] = static_cast<double>(work.units);
}

// 4 Ki, 64 Ki, 1 Mi and 16 Mi code units: from a small page to the largest a fetch accepts.
BENCHMARK(BM_MarkerScan)
    ->RangeMultiplier(16)
    ->Range(4 << 10, 16 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineCutSplitSlice)
    ->RangeMultiplier(16)
    ->Range(4 << 10, 16 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Every broken layout of the sample sites with the step it breaks: the title to search for,
// the check step that must fail, and the engine, page and step the failure must name. The
// check's tests and the window's tests both go through this one table.

#include <string>
#include <string_view>
#include <vector>

#include "app/check.h"

namespace testsupport {

struct BreakCase {
  std::string_view name;       // talvenor-sample-sites --break NAME
  std::string_view title;      // searched for; empty: the check's default (first hot title)
  std::string_view checkStep;  // the step of talvenor --check that fails
  std::string_view httpKind;   // "HTTP 503" where the page came with an error status, else ""
  std::string_view engine;     // as the failure names them
  std::string_view page;
  std::string_view step;
  std::string_view marker;   // what the failing step looked for and did not find
  std::string_view urlPart;  // part of the address of the page that failed
  // The window's part: what a user does to reach the step, with SoE as the engine.
  enum class Action { HotList, Search, TitleDoubleClick, SiteDoubleClick } action;
  int soE;  // the engine selector: 0 SoShu, 1 SoDu; -1 for the hot list
};

// The line a layout failure adds to the window's message: every break removes a marker.
inline std::string layoutLine(const BreakCase& c) {
  return std::string(c.engine) + " · " + std::string(c.page) + "：找不到“" + std::string(c.marker) +
         "”标记。";
}

inline const std::vector<BreakCase>& breakCases() {
  using A = BreakCase::Action;
  static const std::vector<BreakCase> all = {
      {"hotlist", "", app::kStepHotList, "", "热门小说", "热门榜页", "热门榜区", "<!--页脚分页-->",
       "/Book/TopDetail.aspx", A::HotList, -1},
      {"hotlist-title", "", app::kStepHotList, "", "热门小说", "热门榜页", "热门书名", "name",
       "/Book/TopDetail.aspx", A::HotList, -1},
      {"soshu-results", "", app::kStepSoShuSearch, "", "搜书引擎", "搜索结果页", "搜索结果区",
       "<table >", "Search.aspx", A::Search, 0},
      {"soshu-record", "", app::kStepSoShuSearch, "", "搜书引擎", "搜索结果页", "书名记录", "作者",
       "Search.aspx", A::Search, 0},
      {"soshu-503", "", app::kStepSoShuSearch, "HTTP 503", "搜书引擎", "搜索结果页", "搜索结果区",
       "书名：", "Search.aspx", A::Search, 0},
      {"soshu-sites", "", app::kStepSoShuSites, "", "搜书引擎", "书页", "收录网站区", "stv.js",
       "Book.aspx", A::TitleDoubleClick, 0},
      {"soshu-directory", "", app::kStepSoShuCatalogue, "", "搜书引擎", "目录页", "目录框架",
       "Main", "ReadDirectory.aspx", A::SiteDoubleClick, 0},
      {"sodu-results", "", app::kStepSoDuSearch, "", "搜读引擎", "搜索结果页", "搜索结果区",
       "<p align=center>", "searchname.aspx", A::Search, 1},
      {"sodu-record", "", app::kStepSoDuSearch, "", "搜读引擎", "搜索结果页", "书名链接", "/a>",
       "searchname.aspx", A::Search, 1},
      {"sodu-paging", "", app::kStepSoDuSearch, "", "搜读引擎", "搜索结果页", "下一页链接",
       "<font color=blue>下一页</font></a>", "searchname.aspx", A::Search, 1},
      {"sodu-continuation", "", app::kStepSoDuSites, "", "搜读引擎", "书页", "续页地址", "html",
       "mulu_", A::TitleDoubleClick, 1},
      {"sodu-sites", "", app::kStepSoDuSites, "", "搜读引擎", "书页", "网站名", "class=tl>",
       "mulu_", A::TitleDoubleClick, 1},
      {"sodu-site-link", "", app::kStepSoDuSites, "", "搜读引擎", "书页", "网站地址",
       "target=_blank>", "mulu_", A::TitleDoubleClick, 1},
  };
  return all;
}

}  // namespace testsupport

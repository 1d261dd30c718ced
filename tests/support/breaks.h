#pragma once

// Every broken layout of the sample sites with the step it breaks: the title to search for,
// the check step that must fail, and the engine, page and step the failure must name. The
// check's tests and the window's tests both go through this one table.

#include <string_view>
#include <vector>

#include "app/check.h"

namespace testsupport {

struct BreakCase {
  std::string_view name;       // talvenor-sample-sites --break NAME
  std::string_view title;      // searched for; empty: the check's default (first hot title)
  std::string_view checkStep;  // the step of talvenor --check that fails
  std::string_view httpKind;   // "HTTP 503" where the page came with an error status, else ""
  std::string_view marker;     // what the failing step looked for and did not find
  std::string_view urlPart;    // part of the address of the page that failed
  // The window's part: what a user does to reach the step, with SoE as the engine.
  enum class Action { HotList, Search, TitleDoubleClick, SiteDoubleClick } action;
  int engine;  // SoE: 0 SoShu, 1 SoDu; -1 for the hot list
};

inline const std::vector<BreakCase>& breakCases() {
  using A = BreakCase::Action;
  static const std::vector<BreakCase> all = {
      {"hotlist", "", app::kStepHotList, "", "<!--页脚分页-->", "/Book/TopDetail.aspx", A::HotList,
       -1},
      {"hotlist-title", "", app::kStepHotList, "", "name", "/Book/TopDetail.aspx", A::HotList, -1},
      {"soshu-results", "", app::kStepSoShuSearch, "", "<table >", "Search.aspx", A::Search, 0},
      {"soshu-record", "", app::kStepSoShuSearch, "", "作者", "Search.aspx", A::Search, 0},
      {"soshu-503", "", app::kStepSoShuSearch, "HTTP 503", "书名：", "Search.aspx", A::Search, 0},
      {"soshu-sites", "", app::kStepSoShuSites, "", "stv.js", "Book.aspx", A::TitleDoubleClick, 0},
      {"soshu-directory", "", app::kStepSoShuCatalogue, "", "Main", "ReadDirectory.aspx",
       A::SiteDoubleClick, 0},
      {"sodu-results", "", app::kStepSoDuSearch, "", "<p align=center>", "searchname.aspx",
       A::Search, 1},
      {"sodu-record", "", app::kStepSoDuSearch, "", "/a>", "searchname.aspx", A::Search, 1},
      {"sodu-paging", "", app::kStepSoDuSearch, "", "<font color=blue>下一页</font></a>",
       "searchname.aspx", A::Search, 1},
      {"sodu-continuation", "", app::kStepSoDuSites, "", "html", "mulu_", A::TitleDoubleClick, 1},
      {"sodu-sites", "", app::kStepSoDuSites, "", "class=tl>", "mulu_", A::TitleDoubleClick, 1},
      {"sodu-site-link", "", app::kStepSoDuSites, "", "target=_blank>", "mulu_",
       A::TitleDoubleClick, 1},
  };
  return all;
}

}  // namespace testsupport

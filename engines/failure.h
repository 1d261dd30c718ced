// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A page whose layout no longer fits an engine's markers: which engine, page and step failed,
// and how to say so to the user (one line) and on stderr (every detail).

#include <exception>
#include <string>
#include <string_view>

#include "web/modpub.h"

namespace engines {

// What a named step could not find.
enum class LayoutFault {
  MissingMarker,    // a cut's marker is not in the text
  MarkersReversed,  // a cut's end marker first occurs before its start marker
  MissingPiece,     // a split gave too few pieces for the piece read
  OutOfRange,       // a slice that the text is too short for
  NotWebAddress,    // what was cut out is no http or https address
};

// A cut, split or slice of an engine that the page cannot satisfy. It is a CutError, so every
// handler of failed cuts handles it; what() is the text of the CutError it stands for.
class LayoutError : public ModPub::CutError {
 public:
  LayoutError(std::u16string engine, std::u16string page, std::u16string step, LayoutFault fault,
              std::u16string marker, const std::string& cause);

  const std::u16string& engine() const { return engine_; }  // "搜书引擎", "搜读引擎", "热门小说"
  const std::u16string& page() const { return page_; }  // "搜索结果页", "书页", ...
  const std::u16string& step() const { return step_; }  // what the step looks for
  LayoutFault fault() const { return fault_; }
  // MissingMarker: the marker not found; MarkersReversed: the end marker found too early;
  // NotWebAddress: the text cut out. Empty otherwise.
  const std::u16string& marker() const { return marker_; }
  // MarkersReversed: the start marker that the end marker comes before.
  const std::u16string& startMarker() const { return startMarker_; }
  // MissingPiece: the index of the piece read (pieces count from 0); -1 otherwise.
  long piece() const { return piece_; }
  // The address of the page read; set by the procedure that fetched it.
  const std::u16string& url() const { return url_; }

  LayoutError& setUrl(std::u16string url);
  LayoutError& setStartMarker(std::u16string marker);
  LayoutError& setPiece(long index);

 private:
  std::u16string engine_, page_, step_;
  LayoutFault fault_;
  std::u16string marker_, startMarker_;
  long piece_ = -1;
  std::u16string url_;
};

// The one line that tells the user which engine, page and marker or step failed, e.g.
// "搜书引擎 · 搜索结果页：找不到“书名：”标记。"; empty when e is no LayoutError.
std::u16string DescribeLayoutFailure(const std::exception& e);

// Everything known about the failure for stderr: engine, page, step, marker, URL and the text
// of the original CutError. For any other error, its what().
std::string LayoutFailureDetail(const std::exception& e);

}  // namespace engines

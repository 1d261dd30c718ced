// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The engines' cuts, splits and slices, each under the name of what it looks for, so that a
// page whose layout changed raises a LayoutError saying which engine, page and step failed.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/failure.h"
#include "web/text.h"

namespace engines {

inline constexpr std::u16string_view kSoShuEngine = u"搜书引擎";
inline constexpr std::u16string_view kSoDuEngine = u"搜读引擎";
inline constexpr std::u16string_view kHotListEngine = u"热门小说";

class Pieces;

// The steps of reading one page of one engine. Step names, engine and page are literals.
struct PageSteps {
  std::u16string_view engine;
  std::u16string_view page;

  // CutBetween.
  std::u16string cut(std::u16string_view step, std::u16string_view text,
                     std::u16string_view startMarker, std::u16string_view endMarker) const;
  // Split; reading a piece it lacks raises the failure of this step.
  Pieces split(std::u16string_view step, std::u16string_view text, std::u16string_view separator,
               ModPub::Compare mode = ModPub::Compare::Text) const;
  // ModPub::slice, takeLeft and takeRight.
  std::u16string slice(std::u16string_view step, std::u16string_view text, long start,
                       long length) const;
  std::u16string slice(std::u16string_view step, std::u16string_view text, long start) const;
  std::u16string takeLeft(std::u16string_view step, std::u16string_view text, long n) const;
  std::u16string takeRight(std::u16string_view step, std::u16string_view text, long n) const;

  LayoutError failure(std::u16string_view step, LayoutFault fault, std::u16string_view marker,
                      const std::string& cause) const;
};

// The pieces of one named split.
class Pieces {
 public:
  Pieces(PageSteps steps, std::u16string_view step, std::vector<std::u16string> pieces)
      : steps_(steps), step_(step), pieces_(std::move(pieces)) {}

  // Piece index; a missing piece raises LayoutError (MissingPiece) for this split.
  const std::u16string& operator[](long index) const;
  // Index of the last piece (-1 for none), as the engines count their loops.
  long last() const { return ModPub::LastIndex(pieces_); }

 private:
  PageSteps steps_;
  std::u16string_view step_;
  std::vector<std::u16string> pieces_;
};

}  // namespace engines

// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/failure.h"

#include <utility>

#include "web/text.h"

namespace engines {

using ModPub::FromUtf8;
using ModPub::ToUtf8;

LayoutError::LayoutError(std::u16string engine, std::u16string page, std::u16string step,
                         LayoutFault fault, std::u16string marker, const std::string& cause)
    : ModPub::CutError(cause),
      engine_(std::move(engine)),
      page_(std::move(page)),
      step_(std::move(step)),
      fault_(fault),
      marker_(std::move(marker)) {}

// Returns the object itself so that setters can be chained. The address comes separately from the
// constructor because a parser sees only the page's text; Deliver and WithPageUrl add it
// afterwards.
LayoutError& LayoutError::setUrl(std::u16string url) {
  url_ = std::move(url);
  return *this;
}

LayoutError& LayoutError::setStartMarker(std::u16string marker) {
  startMarker_ = std::move(marker);
  return *this;
}

LayoutError& LayoutError::setPiece(long index) {
  piece_ = index;
  return *this;
}

namespace {

std::u16string quoted(std::u16string_view text) { return u"“" + std::u16string(text) + u"”"; }

// What went wrong, named by the marker when there is one, else by the step.
std::u16string whatFailed(const LayoutError& e) {
  // Each enumerator returns its own sentence; the line after the switch answers only for a value
  // outside the enumeration. MarkersReversed needs both markers set, the end marker in marker()
  // and the start marker in startMarker().
  switch (e.fault()) {
    case LayoutFault::MissingMarker:
      return u"找不到" + quoted(e.marker()) + u"标记";
    case LayoutFault::MarkersReversed:
      return quoted(e.marker()) + u"标记出现在" + quoted(e.startMarker()) + u"之前";
    case LayoutFault::MissingPiece:
      return quoted(e.step()) + u"缺少第 " + FromUtf8(std::to_string(e.piece())) + u" 段";
    case LayoutFault::OutOfRange:
      return quoted(e.step()) + u"太短，无法截取";
    case LayoutFault::NotWebAddress:
      return quoted(e.step()) + u"不是网址";
  }
  return quoted(e.step()) + u"无法读取";
}

const char* faultName(LayoutFault fault) {
  switch (fault) {
    case LayoutFault::MissingMarker:
      return "missing marker";
    case LayoutFault::MarkersReversed:
      return "end marker before start marker";
    case LayoutFault::MissingPiece:
      return "missing piece";
    case LayoutFault::OutOfRange:
      return "slice out of range";
    case LayoutFault::NotWebAddress:
      return "not a web address";
  }
  return "layout";
}

}  // namespace

std::u16string DescribeLayoutFailure(const std::exception& e) {
  // The pointer form of the cast yields null for another error type instead of throwing, and the
  // empty result lets a caller tell the two cases apart.
  const auto* layout = dynamic_cast<const LayoutError*>(&e);
  if (layout == nullptr) return {};
  return layout->engine() + u" · " + layout->page() + u"：" + whatFailed(*layout) + u"。";
}

std::string LayoutFailureDetail(const std::exception& e) {
  const auto* layout = dynamic_cast<const LayoutError*>(&e);
  if (layout == nullptr) return e.what();
  // Parts are appended only when set. A missing marker M in step S of page P, engine E, with no
  // address gives: layout changed: E, P, step "S": missing marker "M"; url unknown (cause).
  std::string detail = "layout changed: " + ToUtf8(layout->engine()) + ", " +
                       ToUtf8(layout->page()) + ", step \"" + ToUtf8(layout->step()) +
                       "\": " + faultName(layout->fault());
  if (!layout->marker().empty()) detail += " \"" + ToUtf8(layout->marker()) + "\"";
  // For reversed markers this completes the phrase: "end" before "start".
  if (!layout->startMarker().empty()) {
    detail += " before \"" + ToUtf8(layout->startMarker()) + "\"";
  }
  // Index 0 is a real piece, so unset is -1 and the test is >= 0.
  if (layout->piece() >= 0) detail += " " + std::to_string(layout->piece());
  // The address is empty when the error is described before a fetching procedure has set it.
  detail += "; url " + (layout->url().empty() ? std::string("unknown") : ToUtf8(layout->url()));
  detail += " (" + std::string(layout->what()) + ")";
  return detail;
}

}  // namespace engines

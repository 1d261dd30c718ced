// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/steps.h"

#include "web/modpub.h"

namespace engines {

using namespace ModPub;

// Builds the error but does not throw it, so a caller can still attach a start marker or a piece
// index before throwing. The views are copied into strings the error owns, because it may outlive
// the page text they point into.
LayoutError PageSteps::failure(std::u16string_view step, LayoutFault fault,
                               std::u16string_view marker, const std::string& cause) const {
  return LayoutError(std::u16string(engine), std::u16string(page), std::u16string(step), fault,
                     std::u16string(marker), cause);
}

std::u16string PageSteps::cut(std::u16string_view step, std::u16string_view text,
                              std::u16string_view startMarker,
                              std::u16string_view endMarker) const {
  try {
    return CutBetween(text, startMarker, endMarker);
  } catch (const CutError& e) {
    // Which marker failed is looked up again only on the failing path.
    if (positionOf(text, startMarker) == 0) {
      // The start marker is tested first, so when both are missing this is the one named.
      throw failure(step, LayoutFault::MissingMarker, startMarker, e.what());
    }
    if (positionOf(text, endMarker) == 0) {
      throw failure(step, LayoutFault::MissingMarker, endMarker, e.what());
    }
    // Both markers occur somewhere in the text, yet the cut failed, so their order is blamed and
    // both are put on the error.
    throw failure(step, LayoutFault::MarkersReversed, endMarker, e.what())
        .setStartMarker(std::u16string(startMarker));
  }
}

Pieces PageSteps::split(std::u16string_view step, std::u16string_view text,
                        std::u16string_view separator, Compare mode) const {
  // An absent separator raises nothing here; having too few pieces shows only when operator[] asks
  // for one.
  return Pieces(*this, step, Split(text, separator, mode));
}

std::u16string PageSteps::slice(std::u16string_view step, std::u16string_view text, long start,
                                long length) const {
  try {
    // The qualifier is needed: inside the class, a plain slice would find only the member
    // overloads.
    return ModPub::slice(text, start, length);
  } catch (const CutError& e) {
    throw failure(step, LayoutFault::OutOfRange, {}, e.what());
  }
}

std::u16string PageSteps::slice(std::u16string_view step, std::u16string_view text,
                                long start) const {
  try {
    return ModPub::slice(text, start);
  } catch (const CutError& e) {
    throw failure(step, LayoutFault::OutOfRange, {}, e.what());
  }
}

std::u16string PageSteps::takeLeft(std::u16string_view step, std::u16string_view text,
                                   long n) const {
  try {
    return ModPub::takeLeft(text, n);
  } catch (const CutError& e) {
    throw failure(step, LayoutFault::OutOfRange, {}, e.what());
  }
}

// The count is signed because callers subtract fixed widths from a length: a cell of 20 units less
// 26 arrives as -6, not as a huge number.
std::u16string PageSteps::takeRight(std::u16string_view step, std::u16string_view text,
                                    long n) const {
  try {
    return ModPub::takeRight(text, n);
  } catch (const CutError& e) {
    throw failure(step, LayoutFault::OutOfRange, {}, e.what());
  }
}

const std::u16string& Pieces::operator[](long index) const {
  try {
    return Piece(pieces_, index);
  } catch (const CutError& e) {
    // The error carries the step name given to split and the index asked for, so cells[3] on a row
    // of two pieces reports 3.
    throw steps_.failure(step_, LayoutFault::MissingPiece, {}, e.what()).setPiece(index);
  }
}

}  // namespace engines

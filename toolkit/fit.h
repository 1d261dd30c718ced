// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Fitting a control's text into its box: the installed faces are often wider and taller
// than the ones the boxes were drawn for, so a text that does not fit gets a smaller size
// (never below kSmallestPoints) and, if need be, tighter lines.

#include <gtkmm/label.h>

#include <vector>

namespace tk {

inline constexpr double kSmallestPoints = 9.0;

struct TextFit {
  double points = 0;     // font size to use; 0 keeps the widget's own
  int lineHeightPx = 0;  // 0: the face's own line spacing
  bool fits = false;     // false when even the smallest size overflows
};

// Lays the label's text out with Pango in the label's own font and finds the largest size at
// which it fits width x height pixels. fixedLineHeightPx, when not 0, keeps the lines that far
// apart; wrap lays the text out in lines of the box's width.
TextFit fitLabelText(Gtk::Label& label, int width, int height, bool wrap, int fixedLineHeightPx);

// A label to fit ahead, with what its fit will be asked for.
struct FitRequest {
  Gtk::Label* label;
  int width, height;
  bool wrap;
  int fixedLineHeightPx;
};
// Works the fits out on a thread of their own, from the labels' fonts as they are now, while
// the window goes on to be shown: fitLabelText then takes the answer (waiting for it if need
// be) when it is asked for the same text, box and font, and works it out itself otherwise.
void fitAhead(const std::vector<FitRequest>& requests);

// Applies a fit to the label's attributes (size and line spacing).
void applyFit(Gtk::Label& label, const TextFit& fit, int fixedLineHeightPx);

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/fit.h"

#include <cmath>

namespace tk {

namespace {

// A CJK face's own line spacing is about 1.45 em; its glyphs stay inside 1 em, so 1.15 em
// keeps lines apart.
constexpr double kTightLines = 1.15;

double pointsOf(const Pango::FontDescription& font) {
  const double size = static_cast<double>(font.get_size()) / PANGO_SCALE;
  return font.get_size_is_absolute() ? size * 72.0 / 96.0 : size;
}

PangoAttrList* attributesFor(double points, int lineHeightPx) {
  PangoAttrList* attrs = pango_attr_list_new();
  if (points > 0) {
    pango_attr_list_insert(attrs, pango_attr_size_new(static_cast<int>(points * PANGO_SCALE)));
  }
  if (lineHeightPx > 0) {
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(lineHeightPx * PANGO_SCALE));
  }
  return attrs;
}

bool layoutFits(Gtk::Label& label, int width, int height, bool wrap, double points,
                int lineHeightPx) {
  auto layout = label.create_pango_layout(label.get_text());
  PangoAttrList* attrs = attributesFor(points, lineHeightPx);
  pango_layout_set_attributes(layout->gobj(), attrs);
  pango_attr_list_unref(attrs);
  if (wrap) {
    layout->set_width(width * PANGO_SCALE);
    layout->set_wrap(Pango::WrapMode::WORD_CHAR);
  }
  Pango::Rectangle ink, logical;
  layout->get_pixel_extents(ink, logical);
  return logical.get_width() <= width && logical.get_height() <= height;
}

}  // namespace

TextFit fitLabelText(Gtk::Label& label, int width, int height, bool wrap, int fixedLineHeightPx) {
  const double base = pointsOf(label.get_pango_context()->get_font_description());
  TextFit fit;
  if (label.get_text().empty() || width <= 0 || height <= 0) {
    fit.fits = true;
    return fit;
  }
  // The face's own spacing at any size first, then tighter lines from the full size down.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && fixedLineHeightPx > 0) break;
    for (double pt = base; pt >= kSmallestPoints - 1e-9; pt -= 0.5) {
      const int lines =
          fixedLineHeightPx > 0
              ? fixedLineHeightPx
              : (pass == 0 ? 0 : static_cast<int>(std::ceil(pt * 96.0 / 72.0 * kTightLines)));
      if (layoutFits(label, width, height, wrap, pt, lines)) {
        fit.points = pt == base ? 0 : pt;
        fit.lineHeightPx = lines;
        fit.fits = true;
        return fit;
      }
      if (base < kSmallestPoints) break;
    }
  }
  // Nothing fits: the smallest size with tight lines shows the most.
  fit.points = std::min(base, kSmallestPoints);
  fit.lineHeightPx = fixedLineHeightPx > 0
                         ? fixedLineHeightPx
                         : static_cast<int>(std::ceil(fit.points * 96.0 / 72.0 * kTightLines));
  return fit;
}

void applyFit(Gtk::Label& label, const TextFit& fit, int fixedLineHeightPx) {
  PangoAttrList* attrs =
      attributesFor(fit.points, fit.lineHeightPx > 0 ? fit.lineHeightPx : fixedLineHeightPx);
  gtk_label_set_attributes(label.gobj(), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/fit.h"

#include "toolkit/init.h"
#include "toolkit/test_hooks.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tk {

namespace {

// A CJK face's own line spacing is about 1.45 em; its glyphs stay inside 1 em, so 1.15 em
// keeps lines apart.
constexpr double kTightLines = 1.15;

constexpr char kAheadKey[] = "tk-fit-ahead";
int takenAhead = 0;

double pointsOf(const PangoFontDescription* font) {
  const double size = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
  return pango_font_description_get_size_is_absolute(font) ? size * 72.0 / 96.0 : size;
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

// Everything a fit depends on: the text, the box, and the context's font, language,
// resolution and font options, as a text that compares equal only for the same fit.
struct FitInput {
  std::string text;
  int width = 0, height = 0;
  bool wrap = false;
  int fixedLineHeightPx = 0;
  std::string context;

  bool operator==(const FitInput&) const = default;
};

std::string describeContext(PangoContext* context) {
  char* font = pango_font_description_to_string(pango_context_get_font_description(context));
  std::string s = font;
  g_free(font);
  s += '|';
  s += pango_language_to_string(pango_context_get_language(context));
  s += '|' + std::to_string(pango_cairo_context_get_resolution(context));
  const cairo_font_options_t* options = pango_cairo_context_get_font_options(context);
  s += '|' + std::to_string(options != nullptr ? cairo_font_options_hash(options) : 0);
  s += '|' + std::to_string(pango_context_get_round_glyph_positions(context));
  s += '|' + std::to_string(pango_context_get_base_dir(context));
  s += '|' + std::to_string(pango_context_get_base_gravity(context));
  s += '|' + std::to_string(pango_context_get_gravity_hint(context));
  if (const PangoMatrix* m = pango_context_get_matrix(context)) {
    for (double v : {m->xx, m->xy, m->yx, m->yy, m->x0, m->y0}) s += '|' + std::to_string(v);
  }
  return s;
}

FitInput inputOf(Gtk::Label& label, int width, int height, bool wrap, int fixedLineHeightPx) {
  return {label.get_text(),
          width,
          height,
          wrap,
          fixedLineHeightPx,
          describeContext(label.get_pango_context()->gobj())};
}

bool layoutFits(PangoContext* context, const FitInput& in, double points, int lineHeightPx) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, in.text.c_str(), -1);
  PangoAttrList* attrs = attributesFor(points, lineHeightPx);
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  if (in.wrap) {
    pango_layout_set_width(layout, in.width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return logical.width <= in.width && logical.height <= in.height;
}

TextFit fitIn(PangoContext* context, const FitInput& in) {
  const double base = pointsOf(pango_context_get_font_description(context));
  TextFit fit;
  if (in.text.empty() || in.width <= 0 || in.height <= 0) {
    fit.fits = true;
    return fit;
  }
  // The face's own spacing at any size first, then tighter lines from the full size down.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && in.fixedLineHeightPx > 0) break;
    for (double pt = base; pt >= kSmallestPoints - 1e-9; pt -= 0.5) {
      const int lines =
          in.fixedLineHeightPx > 0
              ? in.fixedLineHeightPx
              : (pass == 0 ? 0 : static_cast<int>(std::ceil(pt * 96.0 / 72.0 * kTightLines)));
      if (layoutFits(context, in, pt, lines)) {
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
  fit.lineHeightPx = in.fixedLineHeightPx > 0
                         ? in.fixedLineHeightPx
                         : static_cast<int>(std::ceil(fit.points * 96.0 / 72.0 * kTightLines));
  return fit;
}

// A copy of what a label's context lays text out with, for a context of another font map.
struct ContextCopy {
  PangoFontDescription* font;
  PangoLanguage* language;
  double resolution;
  cairo_font_options_t* options;
  gboolean round;
  PangoDirection baseDir;
  PangoGravity gravity;
  PangoGravityHint gravityHint;
  std::optional<PangoMatrix> matrix;

  explicit ContextCopy(PangoContext* c)
      : font(pango_font_description_copy(pango_context_get_font_description(c))),
        language(pango_context_get_language(c)),
        resolution(pango_cairo_context_get_resolution(c)),
        options(pango_cairo_context_get_font_options(c) != nullptr
                    ? cairo_font_options_copy(pango_cairo_context_get_font_options(c))
                    : nullptr),
        round(pango_context_get_round_glyph_positions(c)),
        baseDir(pango_context_get_base_dir(c)),
        gravity(pango_context_get_base_gravity(c)),
        gravityHint(pango_context_get_gravity_hint(c)) {
    if (const PangoMatrix* m = pango_context_get_matrix(c)) matrix = *m;
  }
  ContextCopy(const ContextCopy&) = delete;
  ContextCopy& operator=(const ContextCopy&) = delete;
  ~ContextCopy() {
    pango_font_description_free(font);
    if (options != nullptr) cairo_font_options_destroy(options);
  }

  PangoContext* makeIn(PangoFontMap* map) const {
    PangoContext* c = pango_font_map_create_context(map);
    pango_context_set_font_description(c, font);
    pango_context_set_language(c, language);
    pango_cairo_context_set_resolution(c, resolution);
    pango_cairo_context_set_font_options(c, options);
    pango_context_set_round_glyph_positions(c, round);
    pango_context_set_base_dir(c, baseDir);
    pango_context_set_base_gravity(c, gravity);
    pango_context_set_gravity_hint(c, gravityHint);
    if (matrix) pango_context_set_matrix(c, &*matrix);
    return c;
  }
};

// A fit being worked out ahead, kept on its label until the label fits for real.
struct Ahead {
  FitInput input;
  std::shared_future<TextFit> result;
};

}  // namespace

TextFit fitLabelText(Gtk::Label& label, int width, int height, bool wrap, int fixedLineHeightPx) {
  const FitInput in = inputOf(label, width, height, wrap, fixedLineHeightPx);
  if (auto* ahead = static_cast<Ahead*>(g_object_get_data(G_OBJECT(label.gobj()), kAheadKey))) {
    const bool same = ahead->input == in;
    const TextFit fit = same ? ahead->result.get() : TextFit{};
    g_object_set_data(G_OBJECT(label.gobj()), kAheadKey, nullptr);
    if (same) {
      ++takenAhead;
      return fit;
    }
  }
  return fitIn(label.get_pango_context()->gobj(), in);
}

void fitAhead(const std::vector<FitRequest>& requests) {
  struct Job {
    std::unique_ptr<ContextCopy> context;
    FitInput input;
    std::promise<TextFit> result;
  };
  auto jobs = std::make_shared<std::vector<Job>>();
  for (const FitRequest& r : requests) {
    // The language every widget takes when it is realised, so the fit is asked for the same.
    pango_context_set_language(r.label->get_pango_context()->gobj(), textLanguage());
    Job job{std::make_unique<ContextCopy>(r.label->get_pango_context()->gobj()),
            inputOf(*r.label, r.width, r.height, r.wrap, r.fixedLineHeightPx),
            {}};
    auto* ahead = new Ahead{job.input, job.result.get_future().share()};
    g_object_set_data_full(
        G_OBJECT(r.label->gobj()), kAheadKey, ahead,
        +[](gpointer p) { delete static_cast<Ahead*>(p); });
    jobs->push_back(std::move(job));
  }
  // A font map of the thread's own: a font map is not to be shared between threads, and
  // fontconfig, cairo and FreeType below it are. The same fonts give the same sizes.
  std::thread([jobs] {
    PangoFontMap* map = pango_cairo_font_map_new();
    for (Job& job : *jobs) {
      PangoContext* context = job.context->makeIn(map);
      job.result.set_value(fitIn(context, job.input));
      g_object_unref(context);
    }
    g_object_unref(map);
  }).detach();
}

int fitsTakenAhead() { return takenAhead; }

void applyFit(Gtk::Label& label, const TextFit& fit, int fixedLineHeightPx) {
  PangoAttrList* attrs =
      attributesFor(fit.points, fit.lineHeightPx > 0 ? fit.lineHeightPx : fixedLineHeightPx);
  gtk_label_set_attributes(label.gobj(), attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace tk

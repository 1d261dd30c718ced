// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/controls.h"

#include <gtkmm/entry.h>
#include <gtkmm/frame.h>
#include <gtkmm/overlay.h>

#include "toolkit/fit.h"
#include "toolkit/loop.h"
#include "toolkit/text.h"

namespace tk {

namespace {

// Named with nothing: GTK would give a reader the widget's type name for no name at all.
void silence(Gtk::Widget& widget) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "",
                                 -1);
}

// Entries and buttons keep the heights of their boxes rather than the theme's minimum.
constexpr std::string_view kCompact = "min-height: 0; padding-top: 0; padding-bottom: 0;";

}  // namespace

bool Control::isVisible() const { return outer_ && outer_->get_visible(); }

void Control::setVisible(bool visible) { outer_->set_visible(visible); }

void Control::attach(Container& parent, std::unique_ptr<Gtk::Widget> outer, const Rect& r) {
  outer_ = std::move(outer);
  boxWidth_ = toPixels(r.width);
  boxHeight_ = toPixels(r.height);
  parent.place(*outer_, r);
}

void Control::setCss(std::string_view css) {
  if (css.empty()) return;
  cssText_ += std::string(css);
  if (!css_) {
    css_ = Gtk::CssProvider::create();
    outer_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  css_->load_from_data("* {" + cssText_ + "}");
}

void Control::fitCaption(Gtk::Label& caption) {
  if (!outer_->get_mapped()) return;
  applyFit(caption, TextFit{}, 0);
  // What the control draws around its caption (padding, border, indicator) stays; the
  // caption gets the rest of the box.
  int minW = 0, natW = 0, minH = 0, natH = 0, b1 = 0, b2 = 0;
  int capW = 0, capNatW = 0, capH = 0, capNatH = 0;
  outer_->measure(Gtk::Orientation::HORIZONTAL, -1, minW, natW, b1, b2);
  outer_->measure(Gtk::Orientation::VERTICAL, -1, minH, natH, b1, b2);
  caption.measure(Gtk::Orientation::HORIZONTAL, -1, capW, capNatW, b1, b2);
  caption.measure(Gtk::Orientation::VERTICAL, -1, capH, capNatH, b1, b2);
  const int width = boxWidth_ - (natW - capNatW);
  const int height = boxHeight_ - (minH - capH);
  applyFit(caption, fitLabelText(caption, width, height, false, 0), 0);
}

PictureBox::PictureBox(Container& parent, const Rect& r, std::string_view css,
                       GtkAccessibleRole role)
    : area_(*(fixed_ = Gtk::make_managed<Gtk::Fixed>())) {
  auto box = std::make_unique<Gtk::Overlay>();
  g_object_set(G_OBJECT(box->gobj()), "accessible-role", role, nullptr);
  box->set_child(*fixed_);
  // The holder of the box's controls says nothing of its own (unnamed, a reader would hear
  // its type's name), and is left out while it holds none.
  silence(*fixed_);
  gtk_accessible_update_state(GTK_ACCESSIBLE(fixed_->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  attach(parent, std::move(box), r);
  setCss(css);
}

void PictureBox::place(Gtk::Widget& child, const Rect& r) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(fixed_->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE,
                              -1);
  area_.place(child, r);
}

void PictureBox::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

void PictureBox::setPicture(const Glib::RefPtr<Gdk::Texture>& texture) {
  if (!picture_) {
    picture_ = std::make_unique<Gtk::Picture>();
    // The box says what it is; its picture is decoration.
    g_object_set(G_OBJECT(picture_->gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION,
                 nullptr);
    picture_->set_can_shrink(true);
    picture_->set_halign(Gtk::Align::START);
    picture_->set_valign(Gtk::Align::START);
    static_cast<Gtk::Overlay&>(widget()).add_overlay(*picture_);
  }
  picture_->set_paintable(texture);
}

Frame::Frame(Container& parent, const Rect& r)
    : area_(*(fixed_ = Gtk::make_managed<Gtk::Fixed>())) {
  auto frame = std::make_unique<Gtk::Frame>();
  frame->set_child(*fixed_);
  // A border round its controls and their holder: neither says anything of its own.
  silence(*frame);
  silence(*fixed_);
  attach(parent, std::move(frame), r);
}

void Frame::place(Gtk::Widget& child, const Rect& r) { area_.place(child, r); }

void Frame::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

Label::Label(Container& parent, const Rect& r, std::u16string_view caption, std::string_view css) {
  auto label = std::make_unique<Gtk::Label>();
  label_ = label.get();
  label_->set_xalign(0);
  label_->set_yalign(0);
  label_->set_valign(Gtk::Align::FILL);
  label_->set_halign(Gtk::Align::FILL);
  label_->set_wrap(true);
  label_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // Its width is the box's, however long the text: a long caption wraps or is cut.
  label_->set_max_width_chars(1);
  attach(parent, std::move(label), r);
  setCss(css);
  label_->signal_map().connect([this] { fit(); });
  setCaption(caption);
}

void Label::setCaption(std::u16string_view caption) {
  caption_ = std::u16string(caption);
  label_->set_text(toGtk(caption));
  // An empty label has nothing to say: a reader would hear its type name instead.
  gtk_accessible_update_state(GTK_ACCESSIBLE(label_->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              caption_.empty(), -1);
  if (ellipsize_) label_->set_tooltip_text(caption_.empty() ? Glib::ustring() : toGtk(caption));
  fit();
}

FitRequest Label::fitRequest() {
  return {label_, boxWidth(), boxHeight(), label_->get_wrap() && !ellipsize_, lineHeightPx_};
}

void Label::fit() {
  if (!label_->get_mapped()) return;
  const FitRequest r = fitRequest();
  applyFit(*label_, fitLabelText(*label_, r.width, r.height, r.wrap, r.fixedLineHeightPx),
           lineHeightPx_);
}

void Label::setEllipsize() {
  ellipsize_ = true;
  label_->set_wrap(false);
  label_->set_single_line_mode(true);
  label_->set_ellipsize(Pango::EllipsizeMode::END);
  setCaption(caption_);
}

void Label::setAlignRight() {
  label_->set_xalign(1);
  label_->set_justify(Gtk::Justification::RIGHT);
}

void Label::setWrap(bool wrap) {
  label_->set_wrap(wrap);
  fit();
}

void Label::setLineHeight(double twips) {
  lineHeightPx_ = toPixels(twips);
  applyFit(*label_, TextFit{}, lineHeightPx_);
  fit();
}

TextBox::TextBox(Container& parent, const Rect& r) {
  auto entry = std::make_unique<Gtk::Entry>();
  entry_ = entry.get();
  attach(parent, std::move(entry), r);
  // The box's height, not the theme's taller minimum.
  setCss(kCompact);
}

std::u16string TextBox::text() const { return fromGtk(entry_->get_text()); }

void TextBox::setText(std::u16string_view text) { entry_->set_text(toGtk(text)); }

CommandButton::CommandButton(Container& parent, const Rect& r, std::u16string_view caption,
                             std::string_view css) {
  auto button = std::make_unique<Gtk::Button>(toGtk(caption));
  button_ = button.get();
  // The button makes its caption a label of its own: that label's font is what is fitted.
  caption_ = dynamic_cast<Gtk::Label*>(button_->get_child());
  button_->signal_clicked().connect([this] { deferToMainLoop([this] { click(); }); });
  attach(parent, std::move(button), r);
  setCss(kCompact);
  setCss("padding-left: 4px; padding-right: 4px;");
  setCss(css);
  if (caption_ != nullptr) button_->signal_map().connect([this] { fitCaption(*caption_); });
}

void CommandButton::click() {
  if (onClick_) onClick_();
}

OptionButton::OptionButton(Container& parent, const Rect& r, std::u16string_view caption) {
  auto check = std::make_unique<Gtk::CheckButton>();
  check_ = check.get();
  caption_ = Gtk::make_managed<Gtk::Label>(toGtk(caption));
  caption_->set_xalign(0);
  check_->set_child(*caption_);
  // The round mark is drawn for the eye; the button itself says whether it is chosen.
  for (Gtk::Widget* part = check_->get_first_child(); part != nullptr;
       part = part->get_next_sibling()) {
    if (part != caption_) {
      gtk_accessible_update_state(GTK_ACCESSIBLE(part->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                                  -1);
    }
  }
  attach(parent, std::move(check), r);
  setCss(kCompact);
  check_->signal_map().connect([this] { fitCaption(*caption_); });
}

bool OptionButton::value() const { return check_->get_active(); }

void OptionButton::setValue(bool value) { check_->set_active(value); }

void OptionButton::joinGroup(OptionButton& other) { check_->set_group(*other.check_); }

Image::Image(Container& parent, const Rect& r, const Glib::RefPtr<Gdk::Texture>& texture)
    : parent_(parent),
      rect_{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.width),
            static_cast<float>(r.height)} {
  auto picture = std::make_unique<Gtk::Picture>(texture);
  picture_ = picture.get();
  picture_->set_can_shrink(true);
  attach(parent, std::move(picture), r);
}

void Image::Move(float left, float top, float width, float height) {
  rect_[0] = left;
  rect_[1] = top;
  rect_[2] = width;
  rect_[3] = height;
  parent_.move(widget(), Rect{left, top, width, height});
}

}  // namespace tk

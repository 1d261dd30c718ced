// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/splash.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>

#include <string>

#include "app/version.h"
#include "web/text.h"

namespace {

// The named faces are rarely installed here; the CJK faces that are stand in for them.
constexpr std::string_view kKaiFont =
    "font-family: \"楷体_GB2312\", \"KaiTi\", \"AR PL UKai CN\", \"Noto Serif CJK SC\", serif;";
constexpr std::string_view kSongFont =
    "font-family: \"宋体\", \"SimSun\", \"Noto Serif CJK SC\", \"Noto Sans CJK SC\", serif;";

std::string css(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

}  // namespace

frmSplash::frmSplash() {
  tk::initToolkit();
  window_.setClientSize(7380, 4830);
  window_.setResizable(false);
  window_.setCaption(u"");
  // No caption to draw, but the window manager's lists and screen readers still name it.
  window_.gtk().set_title("Talvenor");

  Command1_ = std::make_unique<tk::CommandButton>(window_, tk::Rect{2280, 4320, 2775, 375},
                                                  u"明白了，去看书",
                                                  "background: rgb(255,224,192); color: black;");
  Frame1_ = std::make_unique<tk::Frame>(window_, tk::Rect{120, 60, 7080, 4155});
  tk::Frame& f = *Frame1_;
  lblProductName_ = std::make_unique<tk::Label>(
      f, tk::Rect{2400, 240, 2610, 360}, u"", css(kKaiFont, "font-size: 18pt; font-weight: bold;"));
  Label1_ =
      std::make_unique<tk::Label>(f, tk::Rect{120, 1080, 5535, 375}, u"使用帮助",
                                  css(kSongFont, "font-size: 12pt; color: rgb(255,128,128);"));
  const std::string red = css(kSongFont, "font-size: 12pt; color: rgb(255,0,0);");
  Label3_ = std::make_unique<tk::Label>(
      f, tk::Rect{480, 1440, 3855, 495},
      u"点击“搜书”后，将包含搜索关键字的书籍名称显示在左边“搜索书名”表框；", red);
  Label4_ =
      std::make_unique<tk::Label>(f, tk::Rect{480, 2160, 3855, 495},
                                  u"双击“搜索书名”表框中书名，开始搜索录有改书籍的网站；", red);
  Label5_ = std::make_unique<tk::Label>(
      f, tk::Rect{480, 2880, 3855, 735},
      u"双击“收录网站”表框内的网站名称开始载入小说，享受阅读。。。。。", red);
  // Lines as tight as the boxes were drawn for, so a wrapped help line stays clear of the next.
  for (tk::Label* help : {Label3_.get(), Label4_.get(), Label5_.get()}) help->setLineHeight(240);
  // Decoration: the help beside it and the button say everything.
  Picture1_ = std::make_unique<tk::PictureBox>(f, tk::Rect{4920, 120, 1935, 3375}, "",
                                               GTK_ACCESSIBLE_ROLE_PRESENTATION);
  Picture1_->setPicture(tk::splashPicture());
  lblVersion_ = std::make_unique<tk::Label>(f, tk::Rect{4560, 3840, 1575, 255}, u"");
  lblVersion_->setAlignRight();
  lblProductName_->setWrap(false);
  lblVersion_->setWrap(false);

  Command1_->setOnClick([this] { Command1_Click(); });
  window_.gtk().set_default_widget(Command1_->gtk());

  // Key preview: the window sees every key before the control that has the focus.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) { return Form_KeyPress(keyval); }, false);
  window_.gtk().add_controller(keys);

  auto clicks = Gtk::GestureClick::create();
  clicks->set_button(0);  // any button
  clicks->signal_pressed().connect([this](int, double x, double y) { pressAt(x, y); });
  window_.area().add_controller(clicks);
}

frmSplash::~frmSplash() {
  stopWatchingFrames();
  // The window outlives its controls; it must not keep pointing at a button that is gone.
  window_.gtk().unset_default_widget();
}

std::u16string frmSplash::versionLine() {
  const std::string v = std::to_string(app::kVersionMajor) + "." +
                        std::to_string(app::kVersionMinor) + "." +
                        std::to_string(app::kVersionRevision);
  return u"版本 " + ModPub::FromUtf8(v);
}

void frmSplash::Load() {
  if (loaded_) return;
  loaded_ = true;
  lblVersion_->setCaption(versionLine());
  lblProductName_->setCaption(u"Talvenor");
}

void frmSplash::Show() {
  if (dismissed_) return;
  // The labels' sizes are worked out on a thread while the window is realized, so the
  // fonts they need are not loaded one size after another before it can be mapped.
  tk::fitAhead({lblProductName_->fitRequest(), Label1_->fitRequest(), Label3_->fitRequest(),
                Label4_->fitRequest(), Label5_->fitRequest(), lblVersion_->fitRequest()});
  window_.show();
  // The first frame painted after the window is mapped is the splash on screen.
  Gtk::Window& w = window_.gtk();
  auto watch = [this, &w] {
    if (paintClock_ != nullptr || !w.get_surface()) return;
    paintClock_ = GDK_FRAME_CLOCK(g_object_ref(w.get_frame_clock()->gobj()));
    paintHandler_ =
        g_signal_connect(paintClock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                           static_cast<frmSplash*>(self)->firstFramePainted();
                         }),
                         this);
  };
  if (w.get_realized()) {
    watch();
  } else {
    w.signal_realize().connect(watch, true);
  }
}

void frmSplash::firstFramePainted() {
  if (!window_.gtk().get_mapped()) return;
  onScreenAt_ = std::chrono::steady_clock::now();
  stopWatchingFrames();
}

void frmSplash::stopWatchingFrames() {
  if (paintClock_ == nullptr) return;
  g_signal_handler_disconnect(paintClock_, paintHandler_);
  g_object_unref(paintClock_);
  paintClock_ = nullptr;
}

bool frmSplash::waitUntilOnScreen(std::chrono::milliseconds timeout) {
  const auto drawn = [this] { return onScreenAt_ != std::chrono::steady_clock::time_point{}; };
  bool late = false;
  auto deadline = Glib::signal_timeout().connect(
      [&late] {
        late = true;
        return false;
      },
      static_cast<unsigned>(timeout.count()));
  // Each iteration sleeps until the next frame, event or the deadline.
  while (!drawn() && !dismissed_ && !late) g_main_context_iteration(nullptr, TRUE);
  deadline.disconnect();
  return drawn();
}

void frmSplash::LoadMainWindow() {
  if (main_ || shownMain_ != nullptr) return;
  main_.reset(ModMain::mainPart().loadMainWindow());
  shownMain_ = main_.get();
  // Dismissed while the main window did not exist yet: it comes up now.
  if (dismissed_ && ModMain::mainPart().mainWindow() == shownMain_) {
    shownMain_->window().maximize();
    shownMain_->window().show();
  }
}

bool frmSplash::Form_KeyPress(unsigned keyval) {
  const bool character = gdk_keyval_to_unicode(keyval) != 0 || keyval == GDK_KEY_Return ||
                         keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_Escape ||
                         keyval == GDK_KEY_BackSpace;
  if (!character || dismissed_) return false;
  Dismiss();
  return true;
}

bool frmSplash::pressAt(double x, double y) {
  if (dismissed_) return false;
  Gtk::Widget* hit = window_.area().pick(x, y, Gtk::PickFlags::DEFAULT);
  // The labels, the picture and the button have no press handler of their own.
  for (Gtk::Widget* w = hit; w != nullptr && w != &window_.area(); w = w->get_parent()) {
    if (w == &lblProductName_->widget() || w == &Label1_->widget() || w == &Label3_->widget() ||
        w == &Label4_->widget() || w == &Label5_->widget() || w == &lblVersion_->widget() ||
        w == &Picture1_->widget() || w == &Command1_->widget()) {
      return false;
    }
  }
  if (hit != nullptr && hit != &window_.area()) {
    Frame1_MouseDown();
  } else {
    Form_MouseDown();
  }
  return true;
}

void frmSplash::Dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  stopWatchingFrames();
  window_.destroy();
  if (shownMain_ != nullptr && ModMain::mainPart().mainWindow() == shownMain_) {
    shownMain_->window().maximize();
    shownMain_->window().show();
  }
}

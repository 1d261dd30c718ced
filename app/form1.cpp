// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/form1.h"

#include <gdk/gdkkeysyms.h>
#include <gio/gio.h>
#include <glibmm/main.h>

#include <algorithm>
#include <iostream>

#include "app/popups.h"
#include "app/settings_window.h"
#include "engines/failure.h"
#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "web/modpub.h"
#include "web/script.h"
#include "web/text.h"

namespace {

constexpr char16_t kAppTitle[] = u"Talvenor";
// What the search box is for, as a screen reader describes it.
constexpr char kSearchHint[] = "输入书名的一部分后按回车搜索，或在热门小说中点选一个书名";
// The restored client area: the top row's right edge (搜书 ends at 15015) and the site list
// at its smallest (5400 + 1500), each with the layout's 120 twips of margin.
constexpr double kRestoredWidth = 15015 + 120;
constexpr double kRestoredHeight = 5400 + 1500 + 120;
constexpr char16_t kTooManyEntries[] = u"结果太多，只列出了前 20000 项。";
// Most entries one search lists in List1, and one lookup in List2: far above any real
// page, far below what a hostile 16 MiB page can hold.
constexpr int kMaxListedPerCommand = 20000;

// Thrown out of a wait when the window was closed meanwhile; the command then ends without
// touching anything of the window.
struct WindowClosed {};

// Thrown out of a wait when the reader pressed Escape: the command stops where it is, keeps what
// it listed and says nothing.
struct CommandCancelled {};

// Thrown out of a list's addItem when the command has listed its most entries. Not a
// std::exception, so it passes every engine's error handling up to the command.
struct ListFull {};

// The window's procedures of one engine, for the three commands. Indexed by SoE.
struct EngineProcs {
  void (Form1::*search)();  // Command1: title search into List1
  void (Form1::*lookup)();  // List1 double-click: carrying sites into List2
  void (Form1::*open)();    // List2 double-click: catalogue into Wb
};

constexpr EngineProcs kEngines[] = {
    {&Form1::GetBNameSoShu, &Form1::BNameClick_SoShu, &Form1::LoadWed_SoShu},   // 0 SoShu
    {&Form1::GetBookName_SoDu, &Form1::BNameClick_SoDu, &Form1::LoadWed_SoDu},  // 1 SoDu
};

const EngineProcs* engineFor(std::int16_t soe) {
  return soe >= 0 && soe < static_cast<int>(std::size(kEngines)) ? &kEngines[soe] : nullptr;
}

std::vector<Form1*>& liveForms() {
  static std::vector<Form1*> forms;
  return forms;
}

int& runningCommands() {
  static int n = 0;
  return n;
}

// The engines' own line about which step of which page failed, when they give one.
std::u16string describeLayoutFailure(const std::exception& error) {
  return engines::DescribeLayoutFailure(error);
}

// Everything known about a failure, for stderr.
std::string failureDetail(const std::exception& error) {
  return engines::LayoutFailureDetail(error);
}

std::u16string fetchFailureText(const ModPub::FetchError& error, std::u16string_view what) {
  using ModPub::FetchFailure;
  const std::u16string host = ModPub::FromUtf8(error.host());
  const std::u16string w(what);
  switch (error.kind()) {
    case FetchFailure::NoAnswer:
      return u"网站 " + host + u" 没有响应，" + w + u"没有完成。请稍后再试。";
    case FetchFailure::TooLarge:
      return u"网站 " + host + u" 的页面太大（超过 16 MiB），" + w + u"没有完成。";
    case FetchFailure::RedirectRefused:
      return u"网站 " + host + u" 把本工具转到了不能打开的地址，" + w + u"没有完成。";
    case FetchFailure::CutShort:
      return u"网站 " + host + u" 的页面没有传完，" + w + u"没有完成。请稍后再试。";
    case FetchFailure::ConnectionBroken:
      return u"和网站 " + host + u" 的连接中断了，" + w + u"没有完成。请稍后再试。";
    case FetchFailure::Malformed:
      return u"网站 " + host + u" 的回答格式不对，" + w + u"没有完成。";
    default:
      return u"无法连接到网站 " + host + u"，" + w + u"没有完成。请检查网络后再试。";
  }
}

// The hot list's empty state: why, in the words of the failure's kind, and where to look.
std::u16string hotListFailureText(const std::exception& error) {
  using ModPub::FetchFailure;
  constexpr std::u16string_view kSettings = u"请检查网站设置（Ctrl+,）。";
  const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&error);
  if (fetch == nullptr) {
    return u"热门小说网站的页面格式已经改变，本工具无法读取热门小说，" + std::u16string(kSettings);
  }
  const std::u16string host = ModPub::FromUtf8(fetch->host());
  switch (fetch->kind()) {
    case FetchFailure::NoAnswer:
      return u"热门小说网站 " + host + u" 没有响应，请稍后再试，或" + std::u16string(kSettings);
    case FetchFailure::TooLarge:
      return u"热门小说网站 " + host + u" 的页面太大（超过 16 MiB），" + std::u16string(kSettings);
    case FetchFailure::RedirectRefused:
      return u"热门小说网站 " + host + u" 把本工具转到了不能打开的地址，" +
             std::u16string(kSettings);
    case FetchFailure::CutShort:
      return u"热门小说网站 " + host + u" 的页面没有传完，请稍后再试。";
    case FetchFailure::NotFetchable:
      return u"热门小说网站的地址不能打开，" + std::u16string(kSettings);
    default:
      return u"无法连接到热门小说网站 " + host + u"，" + std::u16string(kSettings);
  }
}

// The one line a carrying-site lookup adds under its no-site sentence: what the site did.
std::u16string fetchFailureLine(const ModPub::FetchError& error) {
  using ModPub::FetchFailure;
  const std::u16string host = ModPub::FromUtf8(error.host());
  switch (error.kind()) {
    case FetchFailure::NoAnswer:
      return u"网站 " + host + u" 没有响应。";
    case FetchFailure::TooLarge:
      return u"网站 " + host + u" 的页面太大（超过 16 MiB）。";
    case FetchFailure::RedirectRefused:
      return u"网站 " + host + u" 把本工具转到了不能打开的地址。";
    case FetchFailure::CutShort:
      return u"网站 " + host + u" 的页面没有传完。";
    case FetchFailure::ConnectionBroken:
      return u"和网站 " + host + u" 的连接中断了。";
    case FetchFailure::Malformed:
      return u"网站 " + host + u" 的回答格式不对。";
    default:
      return u"无法连接到网站 " + host + u"。";
  }
}

}  // namespace

// Marks a window, and the tool, as running a command or load that may wait for a page. The
// outermost scope of a window is one command.
class Form1::BusyScope {
 public:
  explicit BusyScope(Form1& form) : form_(form) {
    if (form_.busyDepth_++ == 0) form_.beginCommand();
    ++runningCommands();
  }
  ~BusyScope() {
    --runningCommands();
    if (--form_.busyDepth_ == 0) {
      form_.endCommand();
      if (form_.isClosed()) app::popups::freeClosedSoon();
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Form1& form_;
};

// List1 or List2 as the engines fill them. Counts the entries added in one command and stops
// the command with ListFull when it offers more than the bound.
class Form1::ListAdapter final : public engines::ListTarget {
 public:
  explicit ListAdapter(tk::ListBox& box) : box_(box) {}
  void clear() override { box_.clear(); }
  void addItem(std::u16string text) override {
    if (added_ >= kMaxListedPerCommand) throw ListFull{};
    box_.addItem(std::move(text));
    ++added_;
  }
  int count() const override { return box_.count(); }
  std::u16string item(int index) const override { return box_.item(index); }
  std::u16string selectedText() const override { return box_.selectedText(); }
  void restartCount() { added_ = 0; }

 private:
  tk::ListBox& box_;
  int added_ = 0;
};

Form1::Form1(browser::BrowserObject related) : cancel_(g_cancellable_new()) {
  tk::initToolkit();
  liveForms().push_back(this);
  window_.setCaption(kAppTitle);
  // Restored, the window shows the whole top row (search box, 搜书, both options and the
  // icon) and a pane and site list at their smallest.
  window_.setClientSize(kRestoredWidth, kRestoredHeight);
  window_.setOnDestroyed([this] { windowDestroyed(); });
  buildControls(related);
  titles_ = std::make_unique<ListAdapter>(*List1_);
  sites_ = std::make_unique<ListAdapter>(*List2_);
  // The sweep stays enabled for good, but wakes only while there is something to sweep: a
  // pop-up this window asked for, or a script-error window. Creating either pokes it.
  Timer1_.setWakeGate([this] { return app::popups::sweepHasWork(ADnum_); });
  app::popups::watchCaptions();
}

Form1::~Form1() {
  if (hotListStart_.connected()) {
    hotListStart_.disconnect();
    --runningCommands();
  }
  auto& forms = liveForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (commandCancel_ != nullptr) g_object_unref(commandCancel_);
}

Form1* Form1::mainWindow() { return liveForms().empty() ? nullptr : liveForms().front(); }

std::vector<Form1*> Form1::instances() { return liveForms(); }

int Form1::commandsRunning() { return runningCommands(); }

int Form1::popupCount() { return app::popups::count(); }

void Form1::freeClosedPopups() { app::popups::freeClosed(); }

void Form1::buildControls(browser::BrowserObject related) {
  constexpr std::string_view kGrey = "background-color: rgb(224,224,224);";
  constexpr std::string_view kPanel =
      "background-color: rgb(240,240,240); border: 2px outset rgb(160,160,160);";
  tk::Window& w = window_;

  // Creation order is the focus order, and later children are drawn above earlier ones,
  // so the panels come after the pane.
  Background_ = std::make_unique<tk::Image>(w, tk::Rect{0, 0, 240, 240}, tk::backgroundPicture());
  Wb_ = std::make_unique<browser::WebBrowser>(related);
  w.place(Wb_->widget(), tk::Rect{2640, 1080, 12615, 9855});
  Command1_ = std::make_unique<tk::CommandButton>(w, tk::Rect{14160, 120, 855, 375}, u"搜书");
  Text1_ = std::make_unique<tk::TextBox>(w, tk::Rect{10800, 120, 3135, 375});
  List1_ = std::make_unique<tk::ListBox>(w, tk::Rect{120, 1320, 2415, 3660});
  List2_ = std::make_unique<tk::ListBox>(w, tk::Rect{120, 5400, 2415, 5460});
  PicSo_ = std::make_unique<tk::PictureBox>(w, tk::Rect{5640, 2640, 4215, 615}, kPanel,
                                            GTK_ACCESSIBLE_ROLE_STATUS);
  Label1_ = std::make_unique<tk::Label>(*PicSo_, tk::Rect{360, 120, 3495, 255},
                                        u"正在进行多引擎搜索，请稍后。。。。。。");
  PicBook_ = std::make_unique<tk::PictureBox>(w, tk::Rect{5640, 3600, 4215, 495}, kPanel,
                                              GTK_ACCESSIBLE_ROLE_STATUS);
  LblBook_ = std::make_unique<tk::Label>(*PicBook_, tk::Rect{240, 120, 3735, 255}, u"");
  OpSD_ = std::make_unique<tk::OptionButton>(w, tk::Rect{12840, 600, 1095, 375}, u"搜读引擎");
  OpSH_ = std::make_unique<tk::OptionButton>(w, tk::Rect{10800, 600, 1095, 375}, u"搜书引擎");
  OpSH_->joinGroup(*OpSD_);
  // A Tab stop of the window's order: a reader hears the banner's own word.
  Picture1_ = std::make_unique<tk::PictureBox>(w, tk::Rect{120, 120, 2415, 855}, "",
                                               GTK_ACCESSIBLE_ROLE_IMG);
  Picture1_->setPicture(tk::bannerPicture());
  LV_ = std::make_unique<tk::ListView>(w, tk::Rect{2880, 120, 7815, 855});
  Label4_ = std::make_unique<tk::Label>(w, tk::Rect{2640, 120, 255, 855}, u"热门小说", kGrey);
  ImgSo_ = std::make_unique<tk::Image>(w, tk::Rect{14400, 600, 480, 480}, tk::searchIconPicture());
  Label2_ = std::make_unique<tk::Label>(w, tk::Rect{120, 1080, 2415, 255}, u"搜索书名：", kGrey);
  Label3_ = std::make_unique<tk::Label>(w, tk::Rect{120, 5160, 2415, 255}, u"收录网站：", kGrey);
  hotListLine_ = std::make_unique<tk::Label>(w, tk::Rect{2880, 120, 7815, 855}, u"",
                                             "background-color: white; color: rgb(160,0,0);");
  hotListLine_->setVisible(false);
  // The line says where the sites are set; a click there opens the settings.
  auto lineClick = Gtk::GestureClick::create();
  lineClick->signal_released().connect(
      [](int, double, double) { tk::deferToMainLoop([] { SettingsWindow::open(); }); });
  hotListLine_->widget().add_controller(lineClick);
  hotListLine_->widget().set_cursor(Gdk::Cursor::create("pointer"));

  PicSo_->setVisible(false);
  PicBook_->setVisible(false);
  // The caption grows with a book's title: one line ending in "…", the whole in the tooltip.
  LblBook_->setEllipsize();

  // At the layout's own size (the pane's right and bottom edges) every control is at its
  // place; a larger window gives the extra room to the pane and to the site list, a smaller
  // one takes it from them down to a usable pane (400 x 300 px) and site list (100 px), so
  // the page's last lines and its scroll bars stay inside the window.
  w.setLayoutSize(2640 + 12615, 1080 + 9855);
  w.area().setStretch(Wb_->widget(), true, true);
  w.area().setSmallest(Wb_->widget(), 400 * 15, 300 * 15);
  w.area().setStretch(List2_->widget(), false, true);
  w.area().setSmallest(List2_->widget(), 2415, 100 * 15);

  // Tab goes round the controls in the window's focus order; each list, and the option
  // group, is one stop. The pane's page keeps Tab to itself until it runs out of links.
  for (tk::PictureBox* box : {PicSo_.get(), PicBook_.get(), Picture1_.get()}) {
    box->widget().set_focusable(true);
    box->widget().add_css_class("tk-focusable");
  }
  // The pane draws no focus of its own; an empty one would show nowhere that it has it.
  Wb_->widget().add_css_class("tk-focusable");
  focus_ = std::make_unique<tk::FocusCycle>(w.gtk());
  focus_->addPassThrough(Wb_->widget(), [this] { return !Wb_->currentAddress().empty(); });
  focus_->addStop(Command1_->widget());
  focus_->addStop(Text1_->widget());
  focus_->addStop(List1_->gtk(), [this] { List1_->focusCurrentRow(); });
  focus_->addStop(List2_->gtk(), [this] { List2_->focusCurrentRow(); });
  focus_->addStop(PicSo_->widget());
  focus_->addStop(PicBook_->widget());
  focus_->addGroup(
      {&OpSD_->widget(), &OpSH_->widget()}, [this] { return OpSH_->value() ? 1 : 0; },
      [this](int member) { (member == 0 ? OpSD_ : OpSH_)->setValue(true); });
  focus_->addStop(Picture1_->widget());
  focus_->addStop(LV_->gtk());
  // Ctrl+, opens the settings, wherever the focus is.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [](guint keyval, guint, Gdk::ModifierType state) {
        if (keyval != GDK_KEY_comma ||
            (state & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK) {
          return false;
        }
        tk::deferToMainLoop([] { SettingsWindow::open(); });
        return true;
      },
      false);
  w.gtk().add_controller(keys);
  // F6 goes between the page and the search box, as in a browser.
  focus_->setToggleKey(GDK_KEY_F6, Wb_->widget(), Text1_->widget());
  // Escape and type-to-search, ahead of the focused control.
  keys_ = Gtk::EventControllerKey::create();
  keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return onWindowKey(keyval, state); },
      false);
  w.gtk().add_controller(keys_);
  // Enter in the search box searches.
  Text1_->gtk().signal_activate().connect(
      [this] { tk::deferToMainLoop([this] { Command1_->click(); }); });

  describeForReaders();

  Command1_->setOnClick([this] { Command1_Click(); });
  List1_->setOnDoubleClick([this] { List1_DblClick(); });
  List2_->setOnDoubleClick([this] { List2_DblClick(); });
  LV_->setOnItemClick([this](std::u16string_view text) { LV_ItemClick(text); });
  Timer1_.setOnTick([this] { Timer1_Timer(); });
  Timer2_.setOnTick([this] { Timer2_Timer(); });
  Wb_->onNavigateComplete2 = [this] { Wb_NavigateComplete2(); };
  Wb_->onNewWindow2 = [this](browser::BrowserObject& newWindowView, bool& cancel) {
    Wb_NewWindow2(newWindowView, cancel);
  };
  Wb_->onFailure = [this](std::u16string line) { Wb_Failed(line); };
}

void Form1::describeForReaders() {
  const auto acc = [](Gtk::Widget& widget) { return GTK_ACCESSIBLE(widget.gobj()); };
  // Roles can be given until a reader first asks for the widget, so before the first show.
  const auto setRole = [](Gtk::Widget& widget, GtkAccessibleRole role) {
    g_object_set(G_OBJECT(widget.gobj()), "accessible-role", role, nullptr);
  };
  const auto name = [&](Gtk::Widget& widget, std::u16string_view text) {
    const std::string utf8 = ModPub::ToUtf8(text);
    gtk_accessible_update_property(acc(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, utf8.c_str(), -1);
  };
  name(Text1_->gtk(), u"书名");
  gtk_accessible_update_property(acc(Text1_->gtk()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 kSearchHint, -1);
  name(Command1_->gtk(), u"搜书");
  name(Wb_->widget(), u"阅读窗格");
  name(Picture1_->widget(), u"Talvenor");
  const std::pair<tk::OptionButton*, std::u16string_view> options[] = {{OpSH_.get(), u"搜书引擎"},
                                                                       {OpSD_.get(), u"搜读引擎"}};
  for (const auto& [option, caption] : options) {
    // One of two engines, only one chosen: a reader hears a radio button and whether it is.
    setRole(option->gtk(), GTK_ACCESSIBLE_ROLE_RADIO);
    name(option->gtk(), caption);
  }
  const std::pair<Gtk::Widget*, tk::Label*> labelled[] = {{&List1_->gtk(), Label2_.get()},
                                                          {&List2_->gtk(), Label3_.get()},
                                                          {&LV_->gtk(), Label4_.get()}};
  for (const auto& [list, caption] : labelled) {
    gtk_accessible_update_relation(acc(*list), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                   acc(caption->gtk()), nullptr, -1);
  }
  // The panels say what is going on, and that it is going on while they are up.
  const std::pair<tk::PictureBox*, tk::Label*> panels[] = {{PicSo_.get(), Label1_.get()},
                                                           {PicBook_.get(), LblBook_.get()}};
  for (const auto& [panel, caption] : panels) {
    Gtk::Widget& box = panel->widget();
    name(box, caption->caption());
    // The caption inside is the panel's name already; heard once.
    gtk_accessible_update_state(acc(panel->area()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    gtk_accessible_update_state(acc(box), GTK_ACCESSIBLE_STATE_BUSY, box.get_visible(), -1);
    box.property_visible().signal_changed().connect([&box, acc] {
      gtk_accessible_update_state(acc(box), GTK_ACCESSIBLE_STATE_BUSY, box.get_visible(), -1);
    });
  }
  for (Gtk::Widget* decoration : {&ImgSo_->widget(), &Background_->widget()}) {
    setRole(*decoration, GTK_ACCESSIBLE_ROLE_PRESENTATION);
  }
}

bool Form1::onWindowKey(unsigned keyval, Gdk::ModifierType state) {
  using Gdk::ModifierType;
  const auto has = [state](ModifierType m) { return (state & m) == m; };
  if (has(ModifierType::CONTROL_MASK) || has(ModifierType::ALT_MASK) ||
      has(ModifierType::SUPER_MASK) || has(ModifierType::META_MASK)) {
    return false;
  }
  // Escape ends a command that waits for a page, wherever the focus is.
  if (keyval == GDK_KEY_Escape && !has(ModifierType::SHIFT_MASK)) return cancelCommand();
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character == 0 || !g_unichar_isprint(character)) return false;
  return typeIntoSearchBox(character);
}

bool Form1::typeIntoSearchBox(gunichar character) {
  Gtk::Widget* focus = window_.gtk().get_focus();
  Gtk::Entry& entry = Text1_->gtk();
  if (focus != nullptr && (focus == &entry || focus->is_ancestor(entry))) return false;
  // Anything else that takes text keeps its characters.
  if (focus != nullptr && GTK_IS_EDITABLE(focus->gobj())) return false;
  Gtk::Widget& pane = Wb_->widget();
  const bool inPane = focus != nullptr && (focus == &pane || focus->is_ancestor(pane));
  // A page shown in the pane has its own use for keys; so have buttons, options and list
  // rows for the space bar.
  if (inPane && !Wb_->currentAddress().empty()) return false;
  if (!inPane && character == U' ') return false;
  // The character goes after what the box already holds, and typing goes on from there.
  entry.grab_focus_without_selecting();
  char utf8[8] = {};
  g_unichar_to_utf8(character, utf8);
  int position = entry.get_text_length();
  entry.insert_text(utf8, -1, position);
  entry.set_position(position);
  return true;
}

// ---- load ----

void Form1::Form_Load(HotList when) {
  if (loaded_) return;
  loaded_ = true;
  const std::vector<int> stops{200, 500};
  List1_->setTabStops(stops);
  List2_->setTabStops(stops);
  IcoNum_ = 4;
  if (Form1* main = mainWindow()) main->window_.maximize();
  OpSH_->setValue(true);
  window_.gtk().set_focus(Wb_->widget());
  if (when == HotList::Now) {
    BusyScope busy(*this);
    fillHotList();
    return;
  }
  // Ahead of every event already queued, so that this wait is the outer one and a command
  // the user starts meanwhile runs inside it, to its end, without waiting for the portal.
  hotListPending_ = true;
  ++runningCommands();
  hotListStart_ = Glib::signal_idle().connect(
      [this] {
        hotListStart_.disconnect();
        fillHotList();
        --runningCommands();
        return false;
      },
      Glib::PRIORITY_HIGH);
}

void Form1::fillHotList() {
  hotListPending_ = true;
  try {
    GetHotBook();
  } catch (const WindowClosed&) {
  } catch (const CommandCancelled&) {
  } catch (const std::exception& e) {
    // The rest of the window does not depend on the hot list: keep what was listed, and
    // when nothing was, say why in its place.
    std::cerr << "talvenor: hot list not filled: " << failureDetail(e) << '\n';
    if (!isClosed() && LV_->count() == 0) {
      hotListLine_->setCaption(hotListFailureText(e));
      hotListLine_->setVisible(true);
    }
  }
  hotListPending_ = false;
}

std::u16string Form1::hotListProblem() const {
  return hotListLine_->isVisible() ? hotListLine_->caption() : std::u16string();
}

// ---- commands ----

void Form1::Command1_Click() {
  // A command of this window that waits for a page refuses a second one: a nested run would
  // mix one search's results into another's.
  if (isBusy() || isClosed()) return;
  const std::u16string text = Text1_->text();
  if (text.size() < 2) {
    tk::showMessage(u"请输入较完整的书名", MsgIcon::Information, kAppTitle);
    return;
  }
  List1_->clear();
  Timer2_.setEnabled(true);
  try {
    BusyScope busy(*this);
    // The options choose the engine here, and only here; with neither, nothing runs.
    if (OpSH_->value() || OpSD_->value()) {
      SoE_ = OpSH_->value() ? 0 : 1;
      (this->*kEngines[SoE_].search)();
    }
  } catch (const WindowClosed&) {
    return;
  } catch (const CommandCancelled&) {
    PicSo_->setVisible(false);
  } catch (const ListFull&) {
    PicSo_->setVisible(false);
    reportListFull(kAppTitle);
  } catch (const std::exception& e) {
    reportFailure(e, u"搜索书名");
    return;
  }
  Timer2_.setEnabled(false);
}

void Form1::List1_DblClick() {
  if (isBusy() || isClosed()) return;
  try {
    BusyScope busy(*this);
    Timer2_.setEnabled(true);
    // The lookup empties the site list once its first page is on the wire.
    if (const EngineProcs* engine = engineFor(SoE_)) {
      (this->*engine->lookup)();
    } else {
      List2_->clear();
    }
    Timer2_.setEnabled(false);
  } catch (const WindowClosed&) {
    return;
  } catch (const CommandCancelled&) {
    PicBook_->setVisible(false);
    Timer2_.setEnabled(false);
  } catch (const ListFull&) {
    PicBook_->setVisible(false);
    Timer2_.setEnabled(false);
    reportListFull(mainCaption());
  } catch (const std::exception& e) {
    std::cerr << "talvenor: carrying sites not listed: " << failureDetail(e) << '\n';
    PicBook_->setVisible(false);
    // The no-site sentence stands; a page whose layout changed also says which step failed.
    // A site that failed on the network says how; a page whose layout changed, which step.
    std::u16string text = u"没有搜到收录有此书的网站！";
    if (const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&e)) {
      text += u"\n" + fetchFailureLine(*fetch);
    } else if (const std::u16string step = describeLayoutFailure(e); !step.empty()) {
      text += u"\n" + step;
    }
    tk::showMessage(text, MsgIcon::Information, mainCaption());
    Timer2_.setEnabled(false);
  }
}

void Form1::List2_DblClick() {
  if (isBusy() || isClosed()) return;
  // Without a selected entry holding a TAB there is no site to open: nothing starts.
  if (ModPub::positionOf(List2_->selectedText(), u"\t", ModPub::Compare::Exact) == 0) return;
  Timer2_.setEnabled(true);
  Timer1_.setEnabled(true);
  navigated_ = false;
  try {
    BusyScope busy(*this);
    if (const EngineProcs* engine = engineFor(SoE_)) (this->*engine->open)();
  } catch (const WindowClosed&) {
    return;
  } catch (const CommandCancelled&) {
    navigated_ = false;
  } catch (const std::exception& e) {
    reportFailure(e, u"打开目录");
    return;
  }
  if (!navigated_) {
    // The opening gave up before the pane had anything to load.
    PicBook_->setVisible(false);
    Timer2_.setEnabled(false);
  }
}

void Form1::reportFailure(const std::exception& error, std::u16string_view whatFailed) {
  const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&error);
  std::u16string text;
  if (fetch != nullptr) {
    text = fetchFailureText(*fetch, whatFailed);
  } else {
    text = std::u16string(whatFailed) + u"没有完成：网站的页面格式已经改变，本工具无法读取。";
    // A page that the site sent as an error cannot be read as a result page either.
    if (lastStatus_ >= 400)
      text += u"（网站回答 HTTP " + ModPub::FromUtf8(std::to_string(lastStatus_)) + u"）";
    if (const std::u16string step = describeLayoutFailure(error); !step.empty()) {
      text += u"\n" + step;
    }
  }
  std::cerr << "talvenor: " << ModPub::ToUtf8(whatFailed) << ": " << failureDetail(error);
  if (!lastUrl_.empty()) std::cerr << " [" << ModPub::ToUtf8(lastUrl_) << ']';
  if (fetch == nullptr && lastStatus_ != 0) std::cerr << " (HTTP " << lastStatus_ << ')';
  std::cerr << '\n';
  PicSo_->setVisible(false);
  PicBook_->setVisible(false);
  Timer2_.setEnabled(false);
  tk::showMessage(text, MsgIcon::Information, kAppTitle);
}

void Form1::reportListFull(std::u16string_view title) {
  std::cerr << "talvenor: stopped listing after " << kMaxListedPerCommand << " entries\n";
  tk::showMessage(kTooManyEntries, MsgIcon::Information, title);
}

void Form1::LV_ItemClick(std::u16string_view itemText) { Text1_->setText(ModPub::Trim(itemText)); }

// ---- busy indicators ----

void Form1::Timer2_Timer() {
  // A 16-bit counter that wraps instead of failing; the phase is its two low bits.
  IcoNum_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(IcoNum_) + 1u);
  const int phase = static_cast<std::uint16_t>(IcoNum_) & 3;
  float left = ImgSo_->left();
  float top = ImgSo_->top();
  const float width = ImgSo_->width();
  const float height = ImgSo_->height();
  switch (phase) {
    case 1:
      left -= 100;
      break;
    case 2:
      top -= 100;
      break;
    case 3:
      left += 100;
      break;
    default:
      top += 100;
      break;
  }
  ImgSo_->Move(left, top, width, height);
}

// ---- reading pane and pop-ups ----

void Form1::Wb_NavigateComplete2() {
  PicBook_->setVisible(false);
  Timer2_.setEnabled(false);
}

void Form1::Wb_NewWindow2(browser::BrowserObject& newWindowView, bool& Cancel) {
  (void)Cancel;  // never set: every request gets a window, which the sweep removes
  app::popups::open(*this, ADnum_, newWindowView);
}

void Form1::Timer1_Timer() { app::popups::sweep(ADnum_); }

bool Form1::cancelCommand() {
  if (!isBusy() || commandCancel_ == nullptr || g_cancellable_is_cancelled(commandCancel_)) {
    return false;
  }
  g_cancellable_cancel(commandCancel_);
  return true;
}

void Form1::Wb_Failed(std::u16string_view line) {
  if (mainWindow() != this || isClosed() || paneMessageUp_) return;
  paneMessageUp_ = true;
  // Out of the engine's signal first: the box waits for the reader.
  tk::deferToMainLoop([this, text = std::u16string(line)] {
    const auto alive = liveForms();
    if (std::find(alive.begin(), alive.end(), this) == alive.end()) return;
    PicBook_->setVisible(false);
    Timer2_.setEnabled(false);
    if (!isClosed()) tk::showMessage(text, MsgIcon::Information, kAppTitle);
    paneMessageUp_ = false;
  });
}

void Form1::windowDestroyed() {
  // The settings belong to the tool's window: they go with it.
  if (mainWindow() == this) SettingsWindow::closeIfOpen();
  // Every fetch of this window stops now; its command ends without a word.
  g_cancellable_cancel(cancel_);
  if (commandCancel_ != nullptr) g_cancellable_cancel(commandCancel_);
  if (!isBusy()) app::popups::freeClosedSoon();
}

void Form1::beginCommand() {
  commandCancel_ = g_cancellable_new();
  if (isClosed()) g_cancellable_cancel(commandCancel_);
  pageCache_.clear();
  lastUrl_.clear();
  lastStatus_ = 0;
  titles_->restartCount();
  sites_->restartCount();
}

void Form1::endCommand() {
  pageCache_.clear();
  sentAhead_.reset();
  g_object_unref(commandCancel_);
  commandCancel_ = nullptr;
}

// ---- engine procedures ----

void Form1::GetHotBook() {
  // A pop-up lists its own titles from the page the main window fetched, so a storm of
  // pop-ups costs the portal one request at most.
  if (mainWindow() == this) {
    engines::GetHotBook(*this);
  } else {
    engines::GetHotBookReusing(*this);
  }
}
void Form1::GetBNameSoShu() { engines::GetBNameSoShu(*this); }
void Form1::BNameClick_SoShu() { engines::BNameClick_SoShu(*this); }
void Form1::LoadWed_SoShu() { engines::LoadWed_SoShu(*this); }
void Form1::GetBookName_SoDu() { engines::GetBookName_SoDu(*this); }
void Form1::BNameClick_SoDu() { engines::BNameClick_SoDu(*this); }
void Form1::LoadWed_SoDu() { engines::LoadWed_SoDu(*this); }

// ---- the window as the engines see it ----

// The engines get the title as the search sends it; the box keeps what was typed.
std::u16string Form1::searchText() const { return ModPub::searchTitle(Text1_->text()); }

engines::ListTarget& Form1::titleList() { return *titles_; }

engines::ListTarget& Form1::siteList() { return *sites_; }

void Form1::addHotTitle(std::u16string title) { LV_->add(std::move(title)); }

void Form1::setWaitPanelVisible(bool visible) { PicSo_->setVisible(visible); }

void Form1::setProgressPanelVisible(bool visible) { PicBook_->setVisible(visible); }

void Form1::setProgressCaption(std::u16string caption) {
  // A title keeps the TAB that ends its part of the entry; on screen it would be a wide gap.
  std::erase(caption, u'\t');
  LblBook_->setCaption(caption);
  const std::string utf8 = ModPub::ToUtf8(caption);
  gtk_accessible_update_property(GTK_ACCESSIBLE(PicBook_->widget().gobj()),
                                 GTK_ACCESSIBLE_PROPERTY_LABEL, utf8.c_str(), -1);
}

std::u16string Form1::mainCaption() const {
  Form1* main = mainWindow();
  return main != nullptr ? main->window_.caption() : std::u16string(kAppTitle);
}

void Form1::showInfo(std::u16string_view text, std::u16string_view title) {
  tk::showMessage(text, MsgIcon::Information, title);
}

void Form1::pumpEvents() {
  tk::pumpPendingEvents();
  if (isClosed()) throw WindowClosed{};
  if (commandCancel_ != nullptr && g_cancellable_is_cancelled(commandCancel_)) {
    throw CommandCancelled{};
  }
}

std::u16string Form1::fetchPage(std::u16string_view url) {
  if (isClosed()) throw WindowClosed{};
  lastUrl_ = url;
  // A page asked for again in the same command is the text fetched moments before.
  if (auto hit = pageCache_.find(url); hit != pageCache_.end()) {
    lastStatus_ = hit->second.status;
    return hit->second.text;
  }
  ModPub::Page page;
  const bool escapable = commandCancel_ != nullptr;
  try {
    if (sentAhead_ && sentAhead_->first == url) {
      ModPub::PendingPage sent = std::move(sentAhead_->second);
      sentAhead_.reset();
      page = sent.wait();
    } else {
      page = ModPub::FetchPage(url, escapable ? commandCancel_ : cancel_);
    }
  } catch (const ModPub::FetchError& e) {
    if (isClosed()) throw WindowClosed{};
    if (e.kind() == ModPub::FetchFailure::Cancelled) {
      if (escapable) throw CommandCancelled{};
      throw WindowClosed{};
    }
    throw;
  }
  // The wait ran other handlers: the window may be gone, or the reader pressed Escape.
  if (isClosed()) throw WindowClosed{};
  if (escapable && g_cancellable_is_cancelled(commandCancel_)) throw CommandCancelled{};
  lastStatus_ = page.status;
  if (isBusy()) pageCache_.emplace(std::u16string(url), page);
  return std::move(page.text);
}

void Form1::startFetch(std::u16string_view url) {
  // Only a command's own pages, and none that it has read already.
  if (isClosed() || !isBusy() || pageCache_.find(url) != pageCache_.end()) return;
  sentAhead_.reset();
  try {
    // Escape stops a page sent ahead as it stops the command's others.
    sentAhead_.emplace(
        std::u16string(url),
        ModPub::PendingPage(url, commandCancel_ != nullptr ? commandCancel_ : cancel_));
  } catch (const ModPub::FetchError&) {
    // Not sent: fetchPage tries again and reports it in its place.
    return;
  }
  // On the wire before the panel that follows is laid out and painted.
  sentAhead_->second.sendNow();
  if (isClosed()) throw WindowClosed{};
  if (commandCancel_ != nullptr && g_cancellable_is_cancelled(commandCancel_)) {
    throw CommandCancelled{};
  }
}

void Form1::navigatePane(std::u16string_view url) {
  Wb_->Navigate(url);
  navigated_ = true;
}

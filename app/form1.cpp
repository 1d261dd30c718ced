#include "app/form1.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <iostream>

#include "engines/hotlist.h"
#include "engines/sodu.h"
#include "engines/soshu.h"
#include "web/modpub.h"
#include "web/text.h"

namespace {

constexpr char16_t kAppTitle[] = u"Talvenor";
constexpr char16_t kScriptErrorCaption[] = u"脚本错误";

// Thrown out of a wait when the window was closed meanwhile; the command then ends without
// touching anything of the window.
struct WindowClosed {};

std::vector<Form1*>& liveForms() {
  static std::vector<Form1*> forms;
  return forms;
}

// Pop-up windows are owned here and freed from the main loop once they are closed and no
// command of theirs is still waiting.
std::vector<std::unique_ptr<Form1>>& popups() {
  static std::vector<std::unique_ptr<Form1>> owned;
  return owned;
}

int& runningCommands() {
  static int n = 0;
  return n;
}

void reapClosedPopups() {
  auto& owned = popups();
  std::vector<std::unique_ptr<Form1>> gone;
  for (auto it = owned.begin(); it != owned.end();) {
    if ((*it)->isClosed() && !(*it)->isBusy()) {
      gone.push_back(std::move(*it));
      it = owned.erase(it);
    } else {
      ++it;
    }
  }
  // Freed after the list is consistent again: a view's teardown may run callbacks.
  gone.clear();
}

void scheduleReap() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  Glib::signal_idle().connect_once([] {
    pending = false;
    reapClosedPopups();
  });
}

std::u16string decimal(int value) { return ModPub::FromUtf8(std::to_string(value)); }

std::int16_t plusOne(std::int16_t value) {
  // A 16-bit counter that wraps instead of failing.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) + 1u);
}

}  // namespace

// Marks a window, and the tool, as running a command or load that may wait for a page.
class Form1::BusyScope {
 public:
  explicit BusyScope(Form1& form) : form_(form) {
    ++form_.busyDepth_;
    ++runningCommands();
  }
  ~BusyScope() {
    --runningCommands();
    if (--form_.busyDepth_ == 0 && form_.isClosed()) scheduleReap();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Form1& form_;
};

Form1::Form1(browser::BrowserObject related) {
  tk::initToolkit();
  liveForms().push_back(this);
  window_.setCaption(kAppTitle);
  window_.setClientSize(8715, 6840);
  window_.setOnDestroyed([this] { windowDestroyed(); });
  buildControls(related);
}

Form1::~Form1() {
  auto& forms = liveForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

Form1* Form1::mainWindow() { return liveForms().empty() ? nullptr : liveForms().front(); }

std::vector<Form1*> Form1::instances() { return liveForms(); }

int Form1::commandsRunning() { return runningCommands(); }

int Form1::popupCount() { return static_cast<int>(popups().size()); }

void Form1::freeClosedPopups() { reapClosedPopups(); }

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
  PicSo_ = std::make_unique<tk::PictureBox>(w, tk::Rect{5640, 2640, 4215, 615}, kPanel);
  Label1_ = std::make_unique<tk::Label>(*PicSo_, tk::Rect{360, 120, 3495, 255},
                                        u"正在进行多引擎搜索，请稍后。。。。。。");
  PicBook_ = std::make_unique<tk::PictureBox>(w, tk::Rect{5640, 3600, 4215, 495}, kPanel);
  LblBook_ = std::make_unique<tk::Label>(*PicBook_, tk::Rect{240, 120, 3735, 255}, u"");
  OpSD_ = std::make_unique<tk::OptionButton>(w, tk::Rect{12840, 600, 1095, 375}, u"搜读引擎");
  OpSH_ = std::make_unique<tk::OptionButton>(w, tk::Rect{10800, 600, 1095, 375}, u"搜书引擎");
  OpSH_->joinGroup(*OpSD_);
  Picture1_ = std::make_unique<tk::PictureBox>(w, tk::Rect{120, 120, 2415, 855});
  Picture1_->setPicture(tk::bannerPicture());
  LV_ = std::make_unique<tk::ListView>(w, tk::Rect{2880, 120, 7815, 855});
  Label4_ = std::make_unique<tk::Label>(w, tk::Rect{2640, 120, 255, 855}, u"热门小说", kGrey);
  ImgSo_ = std::make_unique<tk::Image>(w, tk::Rect{14400, 600, 480, 480}, tk::searchIconPicture());
  Label2_ = std::make_unique<tk::Label>(w, tk::Rect{120, 1080, 2415, 255}, u"搜索书名：", kGrey);
  Label3_ = std::make_unique<tk::Label>(w, tk::Rect{120, 5160, 2415, 255}, u"收录网站：", kGrey);

  PicSo_->setVisible(false);
  PicBook_->setVisible(false);
  // The caption grows with a book's title: one line ending in "…", the whole in the tooltip.
  LblBook_->setEllipsize();

  // At the layout's own size (the pane's right and bottom edges) every control is at its
  // place; a larger window gives the extra room to the pane and to the site list.
  w.setLayoutSize(2640 + 12615, 1080 + 9855);
  w.area().setStretch(Wb_->widget(), true, true);
  w.area().setStretch(List2_->widget(), false, true);

  // Tab goes round the controls in the window's focus order; each list, and the option
  // group, is one stop. The pane's page keeps Tab to itself until it runs out of links.
  for (tk::PictureBox* box : {PicSo_.get(), PicBook_.get(), Picture1_.get()}) {
    box->widget().set_focusable(true);
    box->widget().add_css_class("tk-focusable");
  }
  focus_ = std::make_unique<tk::FocusCycle>(w.gtk());
  focus_->addPassThrough(Wb_->widget(), [this] { return !Wb_->currentAddress().empty(); });
  focus_->addStop(Command1_->widget());
  focus_->addStop(Text1_->widget());
  focus_->addStop(List1_->gtk());
  focus_->addStop(List2_->gtk());
  focus_->addStop(PicSo_->widget());
  focus_->addStop(PicBook_->widget());
  focus_->addGroup(
      {&OpSD_->widget(), &OpSH_->widget()}, [this] { return OpSH_->value() ? 1 : 0; },
      [this](int member) { (member == 0 ? OpSD_ : OpSH_)->setValue(true); });
  focus_->addStop(Picture1_->widget());
  focus_->addStop(LV_->gtk());
  // F6 goes between the page and the search box, as in a browser.
  focus_->setToggleKey(GDK_KEY_F6, Wb_->widget(), Text1_->widget());
  // Enter in the search box searches.
  Text1_->gtk().signal_activate().connect(
      [this] { tk::deferToMainLoop([this] { Command1_->click(); }); });

  Command1_->setOnClick([this] { Command1_Click(); });
  List1_->setOnDoubleClick([this] { List1_DblClick(); });
  List2_->setOnDoubleClick([this] { List2_DblClick(); });
  LV_->setOnItemClick([this](std::u16string_view text) { LV_ItemClick(text); });
  Timer1_.setOnTick([this] { Timer1_Timer(); });
  Timer2_.setOnTick([this] { Timer2_Timer(); });
  // The sweep stays enabled for good, but wakes only while there is something to sweep: a
  // pop-up this window asked for, or a script-error window. Creating either pokes it.
  Timer1_.setWakeGate(
      [this] { return ADnum_ > 0 || tk::Window::FindWindow(kScriptErrorCaption) != nullptr; });
  Wb_->onNavigateComplete2 = [this] { Wb_NavigateComplete2(); };
  Wb_->onNewWindow2 = [this](browser::BrowserObject& newWindowView, bool& cancel) {
    Wb_NewWindow2(newWindowView, cancel);
  };
  static const bool observing = [] {
    tk::Window::setCaptionObserver([](const std::u16string& caption) {
      if (tk::Window::FindWindow(kScriptErrorCaption) != nullptr &&
          ModPub::positionOf(caption, kScriptErrorCaption) == 1) {
        for (Form1* f : liveForms()) f->Timer1_.poke();
      }
    });
    return true;
  }();
  (void)observing;
}

// ---- load ----

void Form1::Form_Load() {
  if (loaded_) return;
  loaded_ = true;
  const std::vector<int> stops{200, 500};
  List1_->setTabStops(stops);
  List2_->setTabStops(stops);
  IcoNum_ = 4;
  if (Form1* main = mainWindow()) main->window_.maximize();
  OpSH_->setValue(true);
  window_.gtk().set_focus(Wb_->widget());
  try {
    BusyScope busy(*this);
    GetHotBook();
  } catch (const WindowClosed&) {
  } catch (const std::exception& e) {
    // The rest of the window does not depend on the hot list: keep what was listed.
    std::cerr << "talvenor: hot list not filled: " << e.what() << '\n';
  }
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
    if (OpSH_->value()) {
      SoE_ = 0;
      GetBNameSoShu();
    } else if (OpSD_->value()) {
      SoE_ = 1;
      GetBookName_SoDu();
    }
  } catch (const WindowClosed&) {
    return;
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
    List2_->clear();
    Timer2_.setEnabled(true);
    if (SoE_ == 0) {
      BNameClick_SoShu();
    } else if (SoE_ == 1) {
      BNameClick_SoDu();
    }
    Timer2_.setEnabled(false);
  } catch (const WindowClosed&) {
    return;
  } catch (const std::exception& e) {
    std::cerr << "talvenor: carrying sites not listed: " << e.what() << '\n';
    PicBook_->setVisible(false);
    tk::showMessage(u"没有搜到收录有此书的网站！", MsgIcon::Information, mainCaption());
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
    if (SoE_ == 0) {
      LoadWed_SoShu();
    } else if (SoE_ == 1) {
      LoadWed_SoDu();
    }
  } catch (const WindowClosed&) {
    return;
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
  std::cerr << "talvenor: " << ModPub::ToUtf8(whatFailed) << ": " << error.what() << '\n';
  PicSo_->setVisible(false);
  PicBook_->setVisible(false);
  Timer2_.setEnabled(false);
  std::u16string text;
  if (const auto* fetch = dynamic_cast<const ModPub::FetchError*>(&error)) {
    text = u"无法连接到网站 " + ModPub::FromUtf8(fetch->host()) + u"，" +
           std::u16string(whatFailed) + u"没有完成。请检查网络后再试。";
  } else {
    text = std::u16string(whatFailed) + u"没有完成：网站的页面格式已经改变，本工具无法读取。";
  }
  tk::showMessage(text, MsgIcon::Information, kAppTitle);
}

void Form1::LV_ItemClick(std::u16string_view itemText) { Text1_->setText(ModPub::Trim(itemText)); }

// ---- busy indicators ----

void Form1::Timer2_Timer() {
  IcoNum_ = plusOne(IcoNum_);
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

// ---- reading pane ----

void Form1::Wb_NavigateComplete2() {
  PicBook_->setVisible(false);
  Timer2_.setEnabled(false);
}

void Form1::Wb_NewWindow2(browser::BrowserObject& newWindowView, bool& Cancel) {
  (void)Cancel;
  ADnum_ = plusOne(ADnum_);
  // The caption carries the count as it stands now, the number the sweep looks for, so a
  // sweep that runs before the pop-up has loaded still finds it.
  const std::u16string caption = u"AD" + decimal(ADnum_);
  Timer1_.poke();
  Form1* popup = nullptr;
  try {
    auto owned = std::make_unique<Form1>(Wb_->Object());
    popup = owned.get();
    popups().push_back(std::move(owned));
    popup->popupCaption_ = caption;
    popup->window_.setCaption(caption);
  } catch (const std::exception& e) {
    std::cerr << "talvenor: new window not created: " << e.what() << '\n';
    return;
  }
  // WebKit waits for this handler to return the view, so the pop-up's load sequence, with
  // its fetch, runs right after, from the main loop, ahead of any timer that is due.
  popup->Wb_->onRegistered = [popup] {
    Glib::signal_idle().connect_once(
        [popup] {
          auto& owned = popups();
          const bool alive = std::any_of(owned.begin(), owned.end(),
                                         [popup](const auto& p) { return p.get() == popup; });
          if (alive && !popup->isClosed()) popup->Form_Load();
        },
        Glib::PRIORITY_HIGH);
  };
  popup->Wb_->onReadyToShow = [popup] { popup->showPopup(); };
  popup->Wb_->setRegisterAsBrowser(true);
  newWindowView = popup->Wb_->Object();
}

void Form1::showPopup() {
  if (isClosed()) return;
  window_.setVisible(false);
  window_.setVisible(true);
  if (Form1* main = mainWindow(); main != nullptr && main != this) {
    window_.setTop(main->window_.top());
    window_.setLeft(main->window_.left());
    window_.setWidth(main->window_.width());
    window_.setHeight(main->window_.height());
  }
  window_.setCaption(popupCaption_);
}

void Form1::Timer1_Timer() {
  if (tk::Window* dialog = tk::Window::FindWindow(kScriptErrorCaption)) {
    tk::Window::DestroyWindow(dialog);
  }
  if (ADnum_ > 0) {
    const int count = ADnum_;
    for (int n = 1; n <= count; ++n) {
      tk::Window::DestroyWindow(tk::Window::FindWindow(u"AD" + decimal(n)));
    }
    ADnum_ = 0;
  }
}

void Form1::windowDestroyed() {
  if (!isBusy()) scheduleReap();
}

// ---- engine procedures ----

void Form1::GetHotBook() { engines::GetHotBook(*this); }
void Form1::GetBNameSoShu() { engines::GetBNameSoShu(*this); }
void Form1::BNameClick_SoShu() { engines::BNameClick_SoShu(*this); }
void Form1::LoadWed_SoShu() { engines::LoadWed_SoShu(*this); }
void Form1::GetBookName_SoDu() { engines::GetBookName_SoDu(*this); }
void Form1::BNameClick_SoDu() { engines::BNameClick_SoDu(*this); }
void Form1::LoadWed_SoDu() { engines::LoadWed_SoDu(*this); }

// ---- the window as the engines see it ----

std::u16string Form1::searchText() const { return Text1_->text(); }

void Form1::addHotTitle(std::u16string title) { LV_->add(std::move(title)); }

void Form1::setWaitPanelVisible(bool visible) { PicSo_->setVisible(visible); }

void Form1::setProgressPanelVisible(bool visible) { PicBook_->setVisible(visible); }

void Form1::setProgressCaption(std::u16string caption) { LblBook_->setCaption(caption); }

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
}

std::u16string Form1::fetchPage(std::u16string_view url) {
  std::u16string page = ModPub::GetHtml(url);
  if (isClosed()) throw WindowClosed{};
  return page;
}

void Form1::navigatePane(std::u16string_view url) {
  Wb_->Navigate(url);
  navigated_ = true;
}

#pragma once

// The working window: hot titles, search box, engine options, title and site lists, the
// reading pane, the busy panels and the two timers. The first instance alive is the main
// window; further instances are pop-up windows that pages ask for.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_target.h"
#include "app/toolkit.h"
#include "browser/webbrowser.h"
#include "engines/window_ops.h"

class Form1 : private engines::EngineWindow {
 public:
  // A pop-up's pane is a view related to the asking pane, so WebKit can show the page in it.
  explicit Form1(browser::BrowserObject related = nullptr);
  ~Form1() override;
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // The first Form1 created that is still alive.
  static Form1* mainWindow();
  // Every Form1 alive, oldest first.
  static std::vector<Form1*> instances();
  // Commands (and loads) of any window that are waiting for a page right now.
  static int commandsRunning();
  // Pop-up windows created for pages and not yet freed.
  static int popupCount();
  // Frees the pop-up windows that are closed and wait for nothing.
  static void freeClosedPopups();

  tk::Window& window() { return window_; }

  // Controls.
  tk::ListBox& List1() { return *List1_; }
  tk::ListBox& List2() { return *List2_; }
  tk::TextBox& Text1() { return *Text1_; }
  tk::CommandButton& Command1() { return *Command1_; }
  tk::OptionButton& OpSH() { return *OpSH_; }
  tk::OptionButton& OpSD() { return *OpSD_; }
  tk::ListView& LV() { return *LV_; }
  tk::PictureBox& Picture1() { return *Picture1_; }
  browser::WebBrowser& Wb() { return *Wb_; }
  tk::PictureBox& PicSo() { return *PicSo_; }
  tk::PictureBox& PicBook() { return *PicBook_; }
  tk::Label& Label1() { return *Label1_; }
  tk::Label& LblBook() { return *LblBook_; }
  tk::Image& ImgSo() { return *ImgSo_; }
  tk::Timer& Timer1() { return Timer1_; }
  tk::Timer& Timer2() { return Timer2_; }

  // Window-level variables.
  std::int16_t SoE() const { return SoE_; }
  const std::u16string& BookName() const { return BookName_; }
  const std::u16string& WebName() const { return WebName_; }
  std::int16_t ADnum() const { return ADnum_; }
  std::int16_t IcoNum() const { return IcoNum_; }
  // For tests that start the animation counter near its limit.
  void setIcoNum(std::int16_t value) { IcoNum_ = value; }

  // True while a command or the load sequence of this window waits for a page.
  bool isBusy() const { return busyDepth_ > 0; }
  bool isLoaded() const { return loaded_; }
  bool isClosed() const { return window_.isDestroyed(); }

  // Event handlers.
  void Form_Load();
  void Command1_Click();
  void List1_DblClick();
  void List2_DblClick();
  void LV_ItemClick(std::u16string_view itemText);
  void Timer1_Timer();
  void Timer2_Timer();
  void Wb_NavigateComplete2();
  void Wb_NewWindow2(browser::BrowserObject& newWindowView, bool& Cancel);

  // Engine procedures of this window.
  void GetHotBook();
  void GetBNameSoShu();
  void BNameClick_SoShu();
  void LoadWed_SoShu();
  void GetBookName_SoDu();
  void BNameClick_SoDu();
  void LoadWed_SoDu();

 private:
  class BusyScope;

  // engines::EngineWindow
  std::u16string searchText() const override;
  engines::ListTarget& titleList() override { return List1Target_; }
  engines::ListTarget& siteList() override { return List2Target_; }
  void addHotTitle(std::u16string title) override;
  void setWaitPanelVisible(bool visible) override;
  void setProgressPanelVisible(bool visible) override;
  void setProgressCaption(std::u16string caption) override;
  std::u16string& bookName() override { return BookName_; }
  std::u16string& webName() override { return WebName_; }
  std::u16string mainCaption() const override;
  void showInfo(std::u16string_view text, std::u16string_view title) override;
  void pumpEvents() override;
  std::u16string fetchPage(std::u16string_view url) override;
  void navigatePane(std::u16string_view url) override;

  void buildControls(browser::BrowserObject related);
  void showPopup();
  // Reports a failed search or opening and leaves the window usable.
  void reportFailure(const std::exception& error, std::u16string_view whatFailed);
  void windowDestroyed();

  tk::Window window_;
  std::unique_ptr<tk::Image> Background_;
  std::unique_ptr<browser::WebBrowser> Wb_;
  std::unique_ptr<tk::CommandButton> Command1_;
  std::unique_ptr<tk::TextBox> Text1_;
  std::unique_ptr<tk::ListBox> List1_;
  std::unique_ptr<tk::ListBox> List2_;
  // The two lists as the engines fill them.
  app::ListBoxTarget List1Target_{List1_};
  app::ListBoxTarget List2Target_{List2_};
  std::unique_ptr<tk::PictureBox> PicSo_;
  std::unique_ptr<tk::Label> Label1_;
  std::unique_ptr<tk::PictureBox> PicBook_;
  std::unique_ptr<tk::Label> LblBook_;
  std::unique_ptr<tk::OptionButton> OpSD_;
  std::unique_ptr<tk::OptionButton> OpSH_;
  std::unique_ptr<tk::PictureBox> Picture1_;
  std::unique_ptr<tk::ListView> LV_;
  std::unique_ptr<tk::Label> Label4_;
  std::unique_ptr<tk::Image> ImgSo_;
  std::unique_ptr<tk::Label> Label2_;
  std::unique_ptr<tk::Label> Label3_;
  // Tab, Shift+Tab, F6 and the arrows of the option group.
  std::unique_ptr<tk::FocusCycle> focus_;
  tk::Timer Timer1_{10};
  tk::Timer Timer2_{200};

  std::int16_t SoE_ = 0;
  std::u16string BookName_;
  std::u16string WebName_;
  std::int16_t ADnum_ = 0;
  std::int16_t IcoNum_ = 0;

  bool loaded_ = false;
  int busyDepth_ = 0;
  bool navigated_ = false;
  std::u16string popupCaption_;
};

#pragma once

// The tool's small windowing layer over gtkmm: windows and controls placed in twips,
// timers, modal message boxes through one replaceable presenter, event dispatch, and
// finding and destroying the tool's own top-level windows by caption.
//
// Text crosses this layer as UTF-16; only here does it become GTK's UTF-8.

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/window_ops.h"

namespace tk {

// 15 twips to a logical pixel; GTK applies the display's scale factor on top.
inline constexpr double kTwipsPerPixel = 15.0;
int toPixels(double twips);

// Makes GTK and gtkmm usable; safe to call more than once. Returns false without a display.
bool initToolkit();

enum class MsgIcon { None, Information };

struct MessageBoxRequest {
  std::u16string text;
  MsgIcon icon = MsgIcon::None;
  std::u16string title;
};

// Every message box goes through the presenter; an empty function restores the real dialog.
void setMessageBoxPresenter(std::function<void(const MessageBoxRequest&)> presenter);
// Modal, one OK button; returns when closed.
void showMessage(std::u16string_view text, MsgIcon icon, std::u16string_view title);

// Handles every pending event, then returns.
void pumpPendingEvents();
// Handles events, blocking while none is pending, until done() holds.
void RunUntil(const std::function<bool()>& done);
// The same, giving up after timeout; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;  // twips
};

// Something that holds controls at twips positions.
class Container {
 public:
  virtual ~Container() = default;
  virtual void place(Gtk::Widget& child, const Rect& r) = 0;
  virtual void move(Gtk::Widget& child, const Rect& r) = 0;
};

// Base of controls: one GTK widget placed in a container.
class Control {
 public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  bool isVisible() const;
  void setVisible(bool visible);
  Gtk::Widget& widget() { return *outer_; }

 protected:
  Control() = default;
  // Takes ownership of the widget tree and places it.
  void attach(Container& parent, std::unique_ptr<Gtk::Widget> outer, const Rect& r);
  void setCss(std::string_view css);

 private:
  std::unique_ptr<Gtk::Widget> outer_;
  Glib::RefPtr<Gtk::CssProvider> css_;
};

class FixedArea : public Container {
 public:
  explicit FixedArea(Gtk::Fixed& fixed) : fixed_(fixed) {}
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;

 private:
  Gtk::Fixed& fixed_;
};

// A top-level window of the tool.
class Window : public Container {
 public:
  enum class Style { Sizable, Borderless };
  explicit Window(Style style = Style::Sizable);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;

  std::u16string caption() const;
  void setCaption(std::u16string_view caption);

  bool isVisible() const;
  void setVisible(bool visible);
  void show() { setVisible(true); }

  void maximize();
  // The window manager's state; without a window manager it may never change.
  bool isMaximized() const;
  // What the tool last asked for.
  bool maximizeRequested() const { return maximizeRequested_; }

  // Client area in twips. Width and height are applied; left and top are requests that
  // the window manager may honour.
  double left() const { return left_; }
  double top() const { return top_; }
  double width() const;
  double height() const;
  void setLeft(double twips) { left_ = twips; }
  void setTop(double twips) { top_ = twips; }
  void setWidth(double twips);
  void setHeight(double twips);
  void setClientSize(double widthTwips, double heightTwips);
  void setResizable(bool resizable);

  // Closes the window for good, at once and without asking. Safe to call twice.
  void destroy();
  bool isDestroyed() const { return destroyed_; }

  // Called once when the window goes, by destroy() or by the user closing it.
  void setOnDestroyed(std::function<void()> handler) { onDestroyed_ = std::move(handler); }

  Gtk::Window& gtk() { return *window_; }
  Gtk::Fixed& area() { return fixed_; }

  // The tool's own live top-level windows, oldest first.
  static std::vector<Window*> all();
  // First live top-level window whose caption matches, letter case ignored.
  static Window* FindWindow(std::u16string_view caption);
  // Destroys the window at once; a null handle does nothing.
  static void DestroyWindow(Window* window);
  // Raised after any window's caption changes (the sweep listens).
  static void setCaptionObserver(std::function<void(const std::u16string&)> observer);

 private:
  std::unique_ptr<Gtk::Window> window_;
  Gtk::ScrolledWindow client_;
  Gtk::Fixed fixed_;
  FixedArea area_{fixed_};
  std::u16string caption_;
  double left_ = 0, top_ = 0;
  bool destroyed_ = false;
  bool maximizeRequested_ = false;
  std::function<void()> onDestroyed_;
};

// Picture box used as a panel or as a frame for a picture: a bordered box that can hold
// controls of its own.
class PictureBox : public Control, public Container {
 public:
  PictureBox(Container& parent, const Rect& r, std::string_view css = {});
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;
  void setPicture(const Glib::RefPtr<Gdk::Texture>& texture);
  Gtk::Fixed& area() { return *fixed_; }

 private:
  Gtk::Fixed* fixed_ = nullptr;
  FixedArea area_;
  std::unique_ptr<Gtk::Picture> picture_;
};

// A bordered box without caption that holds controls.
class Frame : public Control, public Container {
 public:
  Frame(Container& parent, const Rect& r);
  void place(Gtk::Widget& child, const Rect& r) override;
  void move(Gtk::Widget& child, const Rect& r) override;
  Gtk::Widget& inner();

 private:
  Gtk::Fixed* fixed_ = nullptr;
  FixedArea area_;
};

class Label : public Control {
 public:
  Label(Container& parent, const Rect& r, std::u16string_view caption, std::string_view css = {});
  std::u16string caption() const { return caption_; }
  void setCaption(std::u16string_view caption);
  void setAlignRight();
  void setWrap(bool wrap);
  // Fixed distance between wrapped lines; CJK faces ask for far more than their size.
  void setLineHeight(double twips);
  Gtk::Label& gtk() { return *label_; }

 private:
  Gtk::Label* label_ = nullptr;
  std::u16string caption_;
};

class TextBox : public Control {
 public:
  TextBox(Container& parent, const Rect& r);
  std::u16string text() const;
  void setText(std::u16string_view text);
  Gtk::Entry& gtk() { return *entry_; }

 private:
  Gtk::Entry* entry_ = nullptr;
};

class CommandButton : public Control {
 public:
  CommandButton(Container& parent, const Rect& r, std::u16string_view caption,
                std::string_view css = {});
  // Runs from the main loop, not inside the toolkit's signal emission.
  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void click();
  Gtk::Button& gtk() { return *button_; }

 private:
  Gtk::Button* button_ = nullptr;
  std::function<void()> onClick_;
};

class OptionButton : public Control {
 public:
  OptionButton(Container& parent, const Rect& r, std::u16string_view caption);
  bool value() const;
  void setValue(bool value);
  // Puts this button into other's group: selecting one clears the other.
  void joinGroup(OptionButton& other);

 private:
  Gtk::CheckButton* check_ = nullptr;
};

// List box whose entries keep their insertion order; text after a TAB is drawn at the next
// tab stop, so with far stops an entry shows only its label.
class ListBox : public Control, public engines::ListTarget {
 public:
  ListBox(Container& parent, const Rect& r);
  void clear() override;
  void addItem(std::u16string text) override;
  int count() const override { return static_cast<int>(items_.size()); }
  std::u16string item(int index) const override;
  std::u16string selectedText() const override;
  int selectedIndex() const;
  void select(int index);
  // Tab stops in dialog units (a quarter of the font's average character width).
  void setTabStops(const std::vector<int>& dialogUnits);
  std::vector<int> tabStopsPixels() const { return tabPixels_; }
  // The text an entry shows within the list's width (the label before the first TAB when
  // the first stop lies beyond it).
  std::u16string visibleText(int index) const;
  void setOnDoubleClick(std::function<void()> handler) { onDoubleClick_ = std::move(handler); }
  void doubleClick();
  Gtk::ListBox& gtk() { return *list_; }

 private:
  void applyTabs(Gtk::Label& label) const;
  Gtk::ListBox* list_ = nullptr;
  std::vector<std::u16string> items_;
  std::vector<int> tabPixels_;
  double widthPixels_ = 0;
  std::function<void()> onDoubleClick_;
};

// A strip of clickable titles; a click passes the item's text.
class ListView : public Control {
 public:
  ListView(Container& parent, const Rect& r);
  void add(std::u16string text);
  int count() const { return static_cast<int>(items_.size()); }
  std::u16string item(int index) const;
  void setOnItemClick(std::function<void(std::u16string_view)> handler) {
    onItemClick_ = std::move(handler);
  }
  void clickItem(int index);

 private:
  Gtk::FlowBox* flow_ = nullptr;
  std::vector<std::u16string> items_;
  std::function<void(std::u16string_view)> onItemClick_;
};

// An image with one move operation that sets all four coordinates.
class Image : public Control {
 public:
  Image(Container& parent, const Rect& r, const Glib::RefPtr<Gdk::Texture>& texture);
  float left() const { return rect_[0]; }
  float top() const { return rect_[1]; }
  float width() const { return rect_[2]; }
  float height() const { return rect_[3]; }
  void Move(float left, float top, float width, float height);

 private:
  Container& parent_;
  Gtk::Picture* picture_ = nullptr;
  float rect_[4];
};

// A timer whose ticks arrive only while the main loop dispatches. A wake gate lets a timer
// stay enabled without waking the process while it has nothing to do: the source is armed
// only while the gate holds, and poke() re-arms it.
class Timer {
 public:
  explicit Timer(unsigned intervalMs) : interval_(intervalMs) {}
  ~Timer() { disarm(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  unsigned interval() const { return interval_; }
  void setOnTick(std::function<void()> handler) { onTick_ = std::move(handler); }
  void setWakeGate(std::function<bool()> hasWork) { gate_ = std::move(hasWork); }
  void poke();
  bool isArmed() const { return source_.connected(); }

 private:
  void arm();
  void disarm();
  bool tick();
  unsigned interval_;
  bool enabled_ = false;
  std::function<void()> onTick_;
  std::function<bool()> gate_;
  sigc::connection source_;
};

// Pictures the tool draws for itself.
Glib::RefPtr<Gdk::Texture> bannerPicture();      // 159 x 53
Glib::RefPtr<Gdk::Texture> backgroundPicture();  // 16 x 16
Glib::RefPtr<Gdk::Texture> searchIconPicture();  // 32 x 32
Glib::RefPtr<Gdk::Texture> splashPicture();      // 126 x 227

Glib::ustring toGtk(std::u16string_view text);
std::u16string fromGtk(const Glib::ustring& text);

}  // namespace tk

using tk::MessageBoxRequest;
using tk::MsgIcon;
using tk::setMessageBoxPresenter;

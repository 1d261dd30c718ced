/*
 * Wraps GTK windows, controls, timers and drawn pictures behind classes that take positions in
 * twips and text in UTF-16. initToolkit() must succeed before widgets are built; each control then
 * builds its widget, keeps a raw pointer to it and hands it to attach(), which places it in the
 * parent. Windows enter a shared registry that caption search and message boxes walk. Clicks on
 * buttons and lists are posted to the main loop, while RunUntil() turns that same loop to let a
 * caller wait without freezing the screen.
 */
#include "app/toolkit.h"

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <cmath>

#include "web/text.h"

// Called once by initToolkit(), before the icon theme is given a resource path.
extern "C" void talvenor_register_resource(void);

namespace tk {

namespace {

// Held in a function-local static, so it is constructed on first use and does not depend on the
// order in which source files are initialised.
std::function<void(const MessageBoxRequest&)>& presenter() {
  static std::function<void(const MessageBoxRequest&)> p;
  return p;
}

// Plain pointers in order of creation, not owned: the Window constructor adds itself and the
// destructor takes itself out. A destroyed window stays listed until its object goes, so searches
// test destroyed_.
std::vector<Window*>& registry() {
  static std::vector<Window*> windows;
  return windows;
}

std::function<void(const std::u16string&)>& captionObserver() {
  static std::function<void(const std::u16string&)> o;
  return o;
}

// Letter case ignored the way the rest of the tool compares text.
bool sameCaption(std::u16string_view a, std::u16string_view b) {
  // Equal length together with a match at position 1 means the whole text matches, not just a
  // prefix.
  return a.size() == b.size() && ModPub::positionOf(a, b, ModPub::Compare::Text) == 1;
}

// User events run from the main loop rather than inside GTK's own signal emission, so a
// command that waits for a page never nests inside a gesture or a button press.
void deferToMainLoop(std::function<void()> fn) { Glib::signal_idle().connect_once(std::move(fn)); }

Glib::RefPtr<Gdk::Texture> textureFrom(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
  // Cairo may still hold drawing back; flushing completes the pixels before they are read
  // directly.
  surface->flush();
  const int w = surface->get_width();
  const int h = surface->get_height();
  const int stride = surface->get_stride();
  // Glib::Bytes copies the pixels, so the texture outlives the surface. The size uses the stride,
  // as a row may be padded beyond its width times 4 bytes.
  auto bytes = Glib::Bytes::create(surface->get_data(), static_cast<gsize>(stride) * h);
  // Cairo's ARGB32 is premultiplied and in native byte order, which on a little-endian machine
  // lies in memory as B, G, R, A.
  return Gdk::MemoryTexture::create(w, h, Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED, bytes,
                                    stride);
}

}  // namespace

// Rounds to the nearest pixel: 100 twips are 6.67 pixels and give 7.
int toPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

// The static runs the set-up once; later calls return the first result, a failure included.
bool initToolkit() {
  static const bool ok = [] {
    // Returns false when no display can be opened, where gtk_init would end the program.
    if (!gtk_init_check()) return false;
    // Prepares gtkmm's table of wrapper classes, which is needed because GTK was started through
    // its C function.
    Gtk::init_gtkmm_internals();
    talvenor_register_resource();
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     "/app/talvenor/icons");
    gtk_window_set_default_icon_name("talvenor");
    return true;
  }();
  return ok;
}

Glib::ustring toGtk(std::u16string_view text) { return Glib::ustring(ModPub::ToUtf8(text)); }

std::u16string fromGtk(const Glib::ustring& text) { return ModPub::FromUtf8(text.raw()); }

// ---- message boxes and event dispatch ----

void setMessageBoxPresenter(std::function<void(const MessageBoxRequest&)> p) {
  // An empty function brings the real dialog back.
  presenter() = std::move(p);
}

// Returns after the user has answered, so callers may treat it as a blocking call. Other events
// keep running meanwhile, and handlers can therefore be entered while the caller waits.
void showMessage(std::u16string_view text, MsgIcon icon, std::u16string_view title) {
  MessageBoxRequest request{std::u16string(text), icon, std::u16string(title)};
  // A presenter takes the place of the dialog: no window opens and there is no wait beyond its
  // own.
  if (presenter()) {
    presenter()(request);
    return;
  }
  Gtk::MessageDialog dialog(
      toGtk(text), false,
      icon == MsgIcon::Information ? Gtk::MessageType::INFO : Gtk::MessageType::OTHER,
      Gtk::ButtonsType::OK, true);
  dialog.set_title(toGtk(title));
  // The dialog is attached to the oldest window that is visible; with none on screen it stands
  // alone.
  for (Window* w : registry()) {
    if (w->isVisible()) {
      dialog.set_transient_for(w->gtk());
      break;
    }
  }
  bool done = false;
  dialog.signal_response().connect([&done](int) { done = true; });
  // Closing the dialog counts as an answer. Returning true stops GTK's default close handling,
  // which would destroy a dialog that this function still owns on its stack.
  dialog.signal_close_request().connect(
      [&done] {
        done = true;
        return true;
      },
      false);
  dialog.set_visible(true);
  RunUntil([&done] { return done; });
  dialog.set_visible(false);
}

void pumpPendingEvents() {
  // FALSE below makes an iteration return at once when nothing is ready, so this never sleeps.
  GMainContext* context = g_main_context_default();
  // Bounded, so a source that is always ready cannot hold the caller for ever.
  for (int i = 0; i < 10000 && g_main_context_pending(context); ++i) {
    g_main_context_iteration(context, FALSE);
  }
}

void RunUntil(const std::function<bool()>& done) {
  // TRUE lets the loop sleep until a source is ready, so the condition is looked at again only
  // after an event. Something in the loop has to make it true; a change from elsewhere needs an
  // event to wake the wait.
  GMainContext* context = g_main_context_default();
  while (!done()) g_main_context_iteration(context, TRUE);
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool expired = false;
  // The alarm does two jobs: it sets the flag and it wakes the sleeping loop, so the wait ends
  // even when no other event comes.
  auto alarm = Glib::signal_timeout().connect(
      [&expired] {
        expired = true;
        return false;
      },
      static_cast<unsigned>(timeout.count()));
  RunUntil([&] { return expired || done(); });
  // Once fired, the alarm has removed itself by returning false. Otherwise it must go before the
  // return, as it refers to the local flag.
  if (!expired) alarm.disconnect();
  // Asked afresh, so a condition met just as the time ran out still counts as success.
  return done();
}

// ---- placement ----

void FixedArea::place(Gtk::Widget& child, const Rect& r) {
  // A size request is a minimum: a child with larger content could still grow past it, and the
  // hidden overflow keeps its drawing inside its own box.
  child.set_size_request(toPixels(r.width), toPixels(r.height));
  child.set_overflow(Gtk::Overflow::HIDDEN);
  fixed_.put(child, toPixels(r.left), toPixels(r.top));
}

// The child must already have been put in by place(); its clipping stays as set there.
void FixedArea::move(Gtk::Widget& child, const Rect& r) {
  child.set_size_request(toPixels(r.width), toPixels(r.height));
  fixed_.move(child, toPixels(r.left), toPixels(r.top));
}

// Reports the control's own flag: a visible control in a hidden window still gives true. Before
// attach() it is false.
bool Control::isVisible() const { return outer_ && outer_->get_visible(); }

void Control::setVisible(bool visible) { outer_->set_visible(visible); }

// Ownership is taken before placing, so outer_ keeps the widget while the parent arranges it.
// Constructors call this before setCss() and setVisible(), which use outer_ without a test.
void Control::attach(Container& parent, std::unique_ptr<Gtk::Widget> outer, const Rect& r) {
  outer_ = std::move(outer);
  parent.place(*outer_, r);
}

void Control::setCss(std::string_view css) {
  if (css.empty()) return;
  css_ = Gtk::CssProvider::create();
  css_->load_from_data(std::string("* {") + std::string(css) + "}");
  // A provider added to one widget's style context does not reach its children, so the * selector
  // matches this widget alone. An empty css leaves the theme's look.
  outer_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// ---- windows ----

Window::Window(Style style) : window_(std::make_unique<Gtk::Window>()) {
  // The controls keep their places whatever the window's size; those beyond its client area
  // are cut off, and the layout does not hold the window open to its full extent.
  client_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::EXTERNAL);
  client_.set_has_frame(false);
  client_.set_child(fixed_);
  window_->set_child(client_);
  if (style == Style::Borderless) {
    window_->set_decorated(false);
    window_->set_resizable(false);
  }
  // The user's close button goes through destroy(), and returning true keeps GTK from destroying
  // the window itself, which window_ still owns.
  window_->signal_close_request().connect(
      [this] {
        destroy();
        return true;
      },
      false);
  registry().push_back(this);
}

// Leaves the registry first, so no search can meet a dead pointer. The children are then detached
// while the widgets are all alive, because client_ and fixed_ are members with their own end of
// life.
Window::~Window() {
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
  client_.unset_child();
  window_->unset_child();
}

void Window::place(Gtk::Widget& child, const Rect& r) { area_.place(child, r); }

void Window::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

std::u16string Window::caption() const { return caption_; }

void Window::setCaption(std::u16string_view caption) {
  caption_ = std::u16string(caption);
  window_->set_title(toGtk(caption));
  // Told last, so an observer that asks for caption() gets the new text. It is called on each
  // setting, even when the caption is unchanged.
  if (captionObserver()) captionObserver()(caption_);
}

bool Window::isVisible() const { return !destroyed_ && window_->get_visible(); }

// A destroyed window cannot be brought back on screen; the request is ignored.
void Window::setVisible(bool visible) {
  if (destroyed_) return;
  window_->set_visible(visible);
}

void Window::maximize() {
  maximizeRequested_ = true;
  window_->maximize();
}

// Asks GTK for the actual state, which may follow maximize() with a delay, as the window system
// has to carry it out.
bool Window::isMaximized() const { return window_->is_maximized(); }

// The client area's real width once it is laid out and on screen, before that the default size:
// 600 pixels give 9000 twips. Since setWidth() changes the default size, a visible window reports
// a new width after its next layout.
double Window::width() const {
  const int allocated = client_.get_width();
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  return (allocated > 0 && window_->get_visible() ? allocated : w) * kTwipsPerPixel;
}

double Window::height() const {
  const int allocated = client_.get_height();
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  return (allocated > 0 && window_->get_visible() ? allocated : h) * kTwipsPerPixel;
}

// GTK sets both dimensions together, so the current default height is read and passed back
// unchanged.
void Window::setWidth(double twips) {
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  window_->set_default_size(toPixels(twips), h);
}

void Window::setHeight(double twips) {
  int w = 0, h = 0;
  window_->get_default_size(w, h);
  window_->set_default_size(w, toPixels(twips));
}

void Window::setClientSize(double widthTwips, double heightTwips) {
  window_->set_default_size(toPixels(widthTwips), toPixels(heightTwips));
}

void Window::setResizable(bool resizable) { window_->set_resizable(resizable); }

void Window::destroy() {
  if (destroyed_) return;
  // Set before anything else, so a handler that calls destroy() again returns at once.
  destroyed_ = true;
  // Hidden at once; the GTK window itself goes with its owner, after any command that
  // still runs for it has ended.
  window_->set_visible(false);
  // Moved to a local, so the handler runs at most once and stays alive during its own call even if
  // onDestroyed_ is set anew. No member is touched after it.
  auto handler = std::move(onDestroyed_);
  if (handler) handler();
}

std::vector<Window*> Window::all() {
  std::vector<Window*> live;
  for (Window* w : registry()) {
    if (!w->destroyed_) live.push_back(w);
  }
  return live;
}

// Letter case does not matter. When captions are equal, the window created first wins; null means
// none matches.
Window* Window::FindWindow(std::u16string_view caption) {
  for (Window* w : registry()) {
    if (!w->destroyed_ && sameCaption(w->caption_, caption)) return w;
  }
  return nullptr;
}

// Accepts null, so the result of FindWindow() can be passed straight in.
void Window::DestroyWindow(Window* window) {
  if (window != nullptr) window->destroy();
}

void Window::setCaptionObserver(std::function<void(const std::u16string&)> observer) {
  captionObserver() = std::move(observer);
}

// ---- controls ----

PictureBox::PictureBox(Container& parent, const Rect& r, std::string_view css)
    : area_(*(fixed_ = Gtk::make_managed<Gtk::Fixed>())) {
  // area_ needs a reference to the Gtk::Fixed, hence its creation inside the initialiser. The
  // overlay around it allows a picture to be laid over the fixed area without taking a place in
  // it.
  auto box = std::make_unique<Gtk::Overlay>();
  box->set_child(*fixed_);
  attach(parent, std::move(box), r);
  setCss(css);
}

void PictureBox::place(Gtk::Widget& child, const Rect& r) { area_.place(child, r); }

void PictureBox::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

// The picture widget is made on the first call and reused, so later calls just swap the texture.
// As an overlay it is drawn above the controls placed in the box.
void PictureBox::setPicture(const Glib::RefPtr<Gdk::Texture>& texture) {
  if (!picture_) {
    picture_ = std::make_unique<Gtk::Picture>();
    picture_->set_can_shrink(true);
    // Start alignment keeps the picture in the top left corner instead of stretching it over the
    // box.
    picture_->set_halign(Gtk::Align::START);
    picture_->set_valign(Gtk::Align::START);
    static_cast<Gtk::Overlay&>(widget()).add_overlay(*picture_);
  }
  picture_->set_paintable(texture);
}

Frame::Frame(Container& parent, const Rect& r)
    : area_(*(fixed_ = Gtk::make_managed<Gtk::Fixed>())) {
  // The Gtk::Fixed lies inside the border, so children are measured from the inner corner, not
  // from the frame's outer edge.
  auto frame = std::make_unique<Gtk::Frame>();
  frame->set_child(*fixed_);
  attach(parent, std::move(frame), r);
}

void Frame::place(Gtk::Widget& child, const Rect& r) { area_.place(child, r); }

void Frame::move(Gtk::Widget& child, const Rect& r) { area_.move(child, r); }

Gtk::Widget& Frame::inner() { return *fixed_; }

Label::Label(Container& parent, const Rect& r, std::u16string_view caption, std::string_view css) {
  auto label = std::make_unique<Gtk::Label>();
  // The raw pointer is taken before attach() receives the widget and remains valid as long as
  // outer_ holds it.
  label_ = label.get();
  label_->set_xalign(0);
  label_->set_yalign(0);
  // The label fills its box, and the two alignments above put the text at its top left.
  label_->set_valign(Gtk::Align::FILL);
  label_->set_halign(Gtk::Align::FILL);
  label_->set_wrap(true);
  // Breaks between words where possible and inside a word that is too long for a line.
  label_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // Its width is the box's, however long the text: a long caption wraps or is cut.
  label_->set_max_width_chars(1);
  attach(parent, std::move(label), r);
  setCss(css);
  setCaption(caption);
}

void Label::setCaption(std::u16string_view caption) {
  caption_ = std::u16string(caption);
  label_->set_text(toGtk(caption));
}

// xalign moves the text block as a whole; justify lines up the rows of a wrapped caption within
// it. Both are needed for several lines.
void Label::setAlignRight() {
  label_->set_xalign(1);
  label_->set_justify(Gtk::Justification::RIGHT);
}

void Label::setWrap(bool wrap) { label_->set_wrap(wrap); }

void Label::setLineHeight(double twips) {
  PangoAttrList* attrs = pango_attr_list_new();
  // Pango counts in 1/1024 of a pixel: 240 twips are 16 pixels, or 16384 units.
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(toPixels(twips) * PANGO_SCALE));
  // The label takes its own reference, so the one from the creation is released below. The list
  // replaces attributes set on the label earlier.
  gtk_label_set_attributes(label_->gobj(), attrs);
  pango_attr_list_unref(attrs);
}

TextBox::TextBox(Container& parent, const Rect& r) {
  auto entry = std::make_unique<Gtk::Entry>();
  entry_ = entry.get();
  attach(parent, std::move(entry), r);
}

std::u16string TextBox::text() const { return fromGtk(entry_->get_text()); }

void TextBox::setText(std::u16string_view text) { entry_->set_text(toGtk(text)); }

CommandButton::CommandButton(Container& parent, const Rect& r, std::u16string_view caption,
                             std::string_view css) {
  auto button = std::make_unique<Gtk::Button>(toGtk(caption));
  button_ = button.get();
  // GTK's clicked signal also comes from the keyboard, so both ways end in click(). The posted
  // call uses this, so the button has to exist until the loop gets to it.
  button_->signal_clicked().connect([this] { deferToMainLoop([this] { click(); }); });
  attach(parent, std::move(button), r);
  setCss(css);
}

// Runs the handler at once when called from code, without the detour through the loop.
void CommandButton::click() {
  if (onClick_) onClick_();
}

OptionButton::OptionButton(Container& parent, const Rect& r, std::u16string_view caption) {
  auto check = std::make_unique<Gtk::CheckButton>(toGtk(caption));
  check_ = check.get();
  attach(parent, std::move(check), r);
}

bool OptionButton::value() const { return check_->get_active(); }

void OptionButton::setValue(bool value) { check_->set_active(value); }

// Joins this button to the other's group; from then on, turning one on turns the rest off, also
// through setValue().
void OptionButton::joinGroup(OptionButton& other) { check_->set_group(*other.check_); }

// The width is remembered from the given rectangle, so visibleText() measures against the box and
// not against the rows, which may be far wider.
ListBox::ListBox(Container& parent, const Rect& r) : widthPixels_(toPixels(r.width)) {
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  // The payload after the TAB lies beyond the list's width and stays out of sight: no
  // horizontal scrolling, and the rows do not widen the list.
  scroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  // Managed, so the scroller owns the list; list_ is valid while the control holds its outer
  // widget.
  list_ = Gtk::make_managed<Gtk::ListBox>();
  list_->set_selection_mode(Gtk::SelectionMode::SINGLE);
  list_->set_activate_on_single_click(false);
  scroller->set_child(*list_);
  // Selecting a row would scroll the list sideways to bring the whole wide row into view.
  auto sideways = scroller->get_hadjustment();
  sideways->signal_value_changed().connect([sideways] {
    if (sideways->get_value() != 0) sideways->set_value(0);
  });
  auto gesture = Gtk::GestureClick::create();
  gesture->set_button(GDK_BUTTON_PRIMARY);
  // Ahead of the list's own click handling, which claims the presses it sees.
  gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  gesture->signal_pressed().connect([this](int presses, double, double y) {
    if (presses != 2) return;
    Gtk::ListBoxRow* row = list_->get_row_at_y(static_cast<int>(y));
    // The empty space below the rows has no row, so a double click there leaves the selection
    // alone and calls nothing.
    if (row == nullptr) return;
    list_->select_row(*row);
    deferToMainLoop([this] { doubleClick(); });
  });
  list_->add_controller(gesture);
  attach(parent, std::move(scroller), r);
}

void ListBox::clear() {
  items_.clear();
  while (Gtk::Widget* child = list_->get_first_child()) list_->remove(*child);
}

void ListBox::applyTabs(Gtk::Label& label) const {
  if (tabPixels_.empty()) return;
  Pango::TabArray tabs(static_cast<int>(tabPixels_.size()), true);
  for (std::size_t i = 0; i < tabPixels_.size(); ++i) {
    tabs.set_tab(static_cast<int>(i), Pango::TabAlign::LEFT, tabPixels_[i]);
  }
  label.set_tabs(tabs);
}

// The label gets a UTF-8 copy before the text is moved into items_. Payload after a TAB therefore
// stays available from item() even where it is not visible.
void ListBox::addItem(std::u16string text) {
  auto* label = Gtk::make_managed<Gtk::Label>(toGtk(text));
  label->set_xalign(0);
  label->set_single_line_mode(true);
  applyTabs(*label);
  list_->append(*label);
  items_.push_back(std::move(text));
}

std::u16string ListBox::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

// The row's position equals its index in items_, because entries are only appended or cleared as a
// whole.
int ListBox::selectedIndex() const {
  const Gtk::ListBoxRow* row = list_->get_selected_row();
  return row == nullptr ? -1 : row->get_index();
}

std::u16string ListBox::selectedText() const { return item(selectedIndex()); }

void ListBox::select(int index) {
  if (Gtk::ListBoxRow* row = list_->get_row_at_index(index)) {
    list_->select_row(*row);
  } else {
    list_->unselect_all();
  }
}

// The old stops are dropped first. An empty list of units leaves tabPixels_ empty, and applyTabs()
// then does not touch the labels, which keep the stops they had.
void ListBox::setTabStops(const std::vector<int>& dialogUnits) {
  // A dialog unit is a quarter of the average character width of the list's font.
  auto metrics =
      list_->get_pango_context()->get_metrics(list_->get_pango_context()->get_font_description());
  const double charWidth = static_cast<double>(metrics.get_approximate_char_width()) / PANGO_SCALE;
  tabPixels_.clear();
  for (int du : dialogUnits)
    tabPixels_.push_back(static_cast<int>(std::lround(du * charWidth / 4)));
  for (Gtk::Widget* row = list_->get_first_child(); row != nullptr; row = row->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(static_cast<Gtk::ListBoxRow*>(row)->get_child())) {
      applyTabs(*label);
    }
  }
}

// The layout gives the real positions of the text, tabs included. With a stop at 300 pixels in a
// list 200 wide, the text after the TAB starts at 300 and is dropped.
std::u16string ListBox::visibleText(int index) const {
  const Gtk::ListBoxRow* row = list_->get_row_at_index(index);
  if (row == nullptr) return {};
  auto* label = dynamic_cast<const Gtk::Label*>(row->get_child());
  if (label == nullptr) return {};
  auto layout = const_cast<Gtk::Label*>(label)->get_layout();
  const std::string utf8 = label->get_text().raw();
  std::u16string shown;
  // Keep each character whose left edge lies inside the list's width.
  for (std::size_t i = 0; i < utf8.size();) {
    const Pango::Rectangle pos = layout->index_to_pos(static_cast<int>(i));
    std::size_t next = i + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    const bool drawn = utf8[i] != '\t';
    if (drawn && pos.get_x() / PANGO_SCALE < widthPixels_) {
      shown += ModPub::FromUtf8(utf8.substr(i, next - i));
    }
    i = next;
  }
  return shown;
}

void ListBox::doubleClick() {
  if (onDoubleClick_) onDoubleClick_();
}

// Horizontal scrolling is off, so titles wrap into further lines, at most 15 to a line, and the
// strip scrolls downwards.
ListView::ListView(Container& parent, const Rect& r) {
  auto scroller = std::make_unique<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller->set_has_frame(true);
  flow_ = Gtk::make_managed<Gtk::FlowBox>();
  flow_->set_selection_mode(Gtk::SelectionMode::NONE);
  flow_->set_activate_on_single_click(true);
  flow_->set_max_children_per_line(15);
  flow_->set_homogeneous(false);
  flow_->set_row_spacing(0);
  flow_->set_column_spacing(2);
  flow_->signal_child_activated().connect([this](Gtk::FlowBoxChild* child) {
    // A child's position matches its index in items_, as add() appends to both.
    const int index = child->get_index();
    deferToMainLoop([this, index] { clickItem(index); });
  });
  scroller->set_child(*flow_);
  attach(parent, std::move(scroller), r);
}

void ListView::add(std::u16string text) {
  auto* label = Gtk::make_managed<Gtk::Label>(toGtk(text));
  label->add_css_class("caption");
  flow_->append(*label);
  items_.push_back(std::move(text));
}

std::u16string ListView::item(int index) const {
  if (index < 0 || index >= count()) return {};
  return items_[static_cast<std::size_t>(index)];
}

void ListView::clickItem(int index) {
  if (onItemClick_ && index >= 0 && index < count()) onItemClick_(items_[index]);
}

// Keeps a reference to the parent for later moves, so the parent has to outlive the image. The
// position is stored as floats, the type Move() takes.
Image::Image(Container& parent, const Rect& r, const Glib::RefPtr<Gdk::Texture>& texture)
    : parent_(parent),
      rect_{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.width),
            static_cast<float>(r.height)} {
  auto picture = std::make_unique<Gtk::Picture>(texture);
  picture_ = picture.get();
  // Lets the picture go below the texture's own size, so the rectangle decides how large it is.
  picture_->set_can_shrink(true);
  attach(parent, std::move(picture), r);
}

void Image::Move(float left, float top, float width, float height) {
  rect_[0] = left;
  rect_[1] = top;
  rect_[2] = width;
  rect_[3] = height;
  // Goes back to the container that placed the widget, since a Gtk::Fixed can move just its own
  // children.
  parent_.move(widget(), Rect{left, top, width, height});
}

// ---- timers ----

void Timer::setEnabled(bool enabled) {
  // Being enabled and being armed are two things: with a closed gate the timer is enabled but has
  // no source, and it takes a poke() to start it. Disabling removes the source at once.
  enabled_ = enabled;
  if (!enabled) {
    disarm();
  } else if (!gate_ || gate_()) {
    arm();
  }
}

// Arms without asking the gate, so the handler runs at least once, after one interval, before
// tick() tests the gate.
void Timer::poke() {
  if (enabled_) arm();
}

void Timer::arm() {
  // A second source would double the rate. Poking a running timer therefore changes nothing, and
  // its current interval is not started afresh.
  if (source_.connected()) return;
  source_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Timer::tick), interval_);
}

void Timer::disarm() {
  if (source_.connected()) source_.disconnect();
}

// The return value tells GLib whether to keep the source. The handler goes first and the gate is
// read afterwards, so work done in the handler can open or close it.
bool Timer::tick() {
  if (onTick_) onTick_();
  // The handler may have disabled the timer, which already removed the source.
  if (!enabled_ || !source_.connected()) return false;
  if (gate_ && !gate_()) {
    // Clears the connection, so a later poke() or setEnabled(true) finds none and arms anew;
    // returning false removes the source itself.
    source_ = sigc::connection();
    return false;
  }
  return true;
}

// ---- pictures ----

Glib::RefPtr<Gdk::Texture> bannerPicture() {
  // Drawn on the first call and shared by later ones.
  static auto texture = [] {
    auto s = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 159, 53);
    auto cr = Cairo::Context::create(s);
    auto g = Cairo::LinearGradient::create(0, 0, 159, 53);
    g->add_color_stop_rgb(0, 0.55, 0.12, 0.10);
    g->add_color_stop_rgb(1, 0.93, 0.60, 0.25);
    cr->set_source(g);
    cr->paint();
    // An open book: two pages and a spine.
    cr->set_source_rgb(1, 0.97, 0.88);
    // The right page mirrors the left about the spine at x = 52: 20 pairs with 84, 34 with 70 and
    // 44 with 60. Both outlines go into one path and are filled together.
    cr->move_to(20, 14);
    cr->curve_to(34, 8, 44, 10, 52, 16);
    cr->line_to(52, 44);
    cr->curve_to(44, 38, 34, 36, 20, 42);
    cr->close_path();
    cr->move_to(84, 14);
    cr->curve_to(70, 8, 60, 10, 52, 16);
    cr->line_to(52, 44);
    cr->curve_to(60, 38, 70, 36, 84, 42);
    cr->close_path();
    cr->fill();
    cr->set_source_rgb(0.55, 0.12, 0.10);
    cr->set_line_width(1);
    // y takes 20, 25 and 30, giving three lines of text on each page, each falling by one pixel
    // towards the spine.
    for (int y = 20; y <= 34; y += 5) {
      cr->move_to(26, y);
      cr->line_to(47, y + 1);
      cr->move_to(57, y + 1);
      cr->line_to(78, y);
    }
    cr->stroke();
    cr->set_source_rgb(1, 1, 1);
    cr->select_font_face("Sans", Cairo::ToyFontFace::Slant::NORMAL,
                         Cairo::ToyFontFace::Weight::BOLD);
    cr->set_font_size(15);
    cr->move_to(92, 33);
    cr->show_text("Talvenor");
    return textureFrom(s);
  }();
  return texture;
}

Glib::RefPtr<Gdk::Texture> backgroundPicture() {
  static auto texture = [] {
    auto s = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 16, 16);
    auto cr = Cairo::Context::create(s);
    cr->set_source_rgb(0.96, 0.93, 0.86);
    cr->paint();
    cr->set_source_rgb(0.88, 0.82, 0.70);
    // Two squares on the diagonal of a 16 by 16 tile; repeated side by side, the tiles join into
    // an unbroken chequered pattern.
    cr->rectangle(0, 0, 8, 8);
    cr->rectangle(8, 8, 8, 8);
    cr->fill();
    return textureFrom(s);
  }();
  return texture;
}

Glib::RefPtr<Gdk::Texture> searchIconPicture() {
  static auto texture = [] {
    auto s = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 32, 32);
    auto cr = Cairo::Context::create(s);
    cr->set_source_rgba(0, 0, 0, 0);
    cr->paint();
    cr->set_line_width(3.5);
    cr->set_source_rgb(0.20, 0.35, 0.65);
    // A radius of 8 with a 3.5 pixel line covers 6.25 to 9.75 from the centre, which leaves room
    // for the glass of radius 6 drawn last.
    cr->arc(13, 13, 8, 0, 2 * M_PI);
    cr->stroke();
    cr->set_line_width(5);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    // The handle starts about 9.2 pixels from the centre, inside the rim, so the two join without
    // a gap.
    cr->move_to(19.5, 19.5);
    cr->line_to(28, 28);
    cr->stroke();
    cr->set_source_rgba(0.7, 0.85, 1.0, 0.6);
    cr->arc(13, 13, 6, 0, 2 * M_PI);
    cr->fill();
    return textureFrom(s);
  }();
  return texture;
}

Glib::RefPtr<Gdk::Texture> splashPicture() {
  static auto texture = [] {
    auto s = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 126, 227);
    auto cr = Cairo::Context::create(s);
    auto g = Cairo::LinearGradient::create(0, 0, 0, 227);
    g->add_color_stop_rgb(0, 0.98, 0.90, 0.78);
    g->add_color_stop_rgb(1, 0.80, 0.45, 0.30);
    cr->set_source(g);
    cr->paint();
    // A stack of books.
    const double colours[][3] = {
        {0.55, 0.12, 0.10}, {0.20, 0.35, 0.55}, {0.25, 0.50, 0.30}, {0.60, 0.45, 0.15}};
    for (int i = 0; i < 4; ++i) {
      cr->set_source_rgb(colours[i][0], colours[i][1], colours[i][2]);
      // Books are stacked upwards, 28 pixels apart and 24 high, which leaves gaps of 4; odd ones
      // shift right by 6. The last, i = 3, lies at x = 24, y = 106.
      cr->rectangle(18 + (i % 2) * 6, 190 - i * 28, 84, 24);
      cr->fill();
      cr->set_source_rgb(1, 0.97, 0.88);
      // A pale strip, inset 6 pixels from the book's left, right and top edges, that follows the
      // same shift.
      cr->rectangle(24 + (i % 2) * 6, 196 - i * 28, 72, 3);
      cr->fill();
    }
    cr->set_source_rgb(0.98, 0.80, 0.30);
    // Centred across the 126 pixel width; its lower edge at y = 70 stays clear of the top book.
    cr->arc(63, 48, 22, 0, 2 * M_PI);
    cr->fill();
    return textureFrom(s);
  }();
  return texture;
}

}  // namespace tk

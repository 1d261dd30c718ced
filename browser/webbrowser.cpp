// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/webbrowser.h"

#include <glibmm/main.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "browser/guards.h"
#include "browser/reader.h"
#include "browser/reader_script.h"
#include "web/modpub.h"
#include "web/text.h"

namespace browser {
namespace {

constexpr char kBlank[] = "about:blank";

// What the pane loads while the splash is on screen, so the first catalogue finds the web
// process ready: what a catalogue holds (a heading, bold text, a list of links, a fixed box,
// a script), laid out in the pages' fonts but hidden. Once the pane is on screen (animation
// frames wait for that), a dot of the corner changes for a few frames, too faint to see: the
// pane's drawing path has then carried whole frames before the first page arrives. The dot
// is drawn as a picture, whose fill night mode leaves alone.
constexpr char kWarmPage[] =
    "<html><head><style>body{visibility:hidden}"
    "#f{visibility:visible;position:fixed;left:0;top:0}</style></head>"
    "<body><div><b>目录</b></div><h1>第一章</h1><p>作者：&nbsp;&nbsp;类别：</p><ul>"
    "<li><a href='#'>第一章 序</a></li><li><a href='#'>第二章 上</a></li>"
    "<li><a href='#'>第三章 下</a></li></ul>"
    "<div style='position:fixed;right:0;bottom:0;width:200px;border:1px solid;padding:6px'>"
    "<p>最新章节</p></div>"
    "<svg id='f' width='1' height='1'><rect id='d' width='1' height='1' fill='none'/></svg>"
    "<script>let n = 0;"
    "function step() {"
    "  document.getElementById('d').setAttribute('fill', n % 2 ? 'none' : 'rgba(0,0,0,0.004)');"
    "  if (++n < 12) requestAnimationFrame(step);"
    "}"
    "requestAnimationFrame(step);</script></body></html>";

bool hasFlag(Gdk::ModifierType state, Gdk::ModifierType flag) { return (state & flag) == flag; }

std::u16string hostOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  std::u16string host = ModPub::FromUtf8(uri != nullptr && g_uri_get_host(uri) != nullptr
                                             ? g_uri_get_host(uri)
                                             : printableAddress(url.c_str()).c_str());
  if (uri != nullptr) g_uri_unref(uri);
  return host;
}

// What the window says of an opening that failed with error.
std::u16string failedOpeningLine(const std::string& url, const GError* error) {
  const std::u16string host = hostOf(url);
  if (error->domain == WEBKIT_POLICY_ERROR) {
    return u"网站 " + host + u" 给出的不是网页，本工具不下载文件，打开目录没有完成。";
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) {
    return u"网站 " + host + u" 没有响应，打开目录没有完成。请稍后再试。";
  }
  const bool unreachable =
      error->domain == G_RESOLVER_ERROR ||
      (error->domain == G_IO_ERROR &&
       (error->code == G_IO_ERROR_CONNECTION_REFUSED ||
        error->code == G_IO_ERROR_HOST_UNREACHABLE ||
        error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_NOT_CONNECTED));
  if (unreachable) {
    return u"无法连接到网站 " + host + u"，打开目录没有完成。请检查网络后再试。";
  }
  return u"网站 " + host + u" 的页面没有打开，打开目录没有完成。";
}

// The search box, or any other text field of the window, has the focus.
bool editableHasFocus(GtkWidget* root) {
  if (root == nullptr || !GTK_IS_ROOT(root)) return false;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(root));
  return focus != nullptr && GTK_IS_EDITABLE(focus);
}

}  // namespace

const char* warmUpPage() { return kWarmPage; }

double steppedZoom(double level, int steps) {
  const long tenths = std::clamp(std::lround(level * 10.0) + steps, 5L, 30L);
  return static_cast<double>(tenths) / 10.0;
}

bool keepsContextMenuAction(int stockAction) {
  switch (stockAction) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return false;
    default:
      return true;
  }
}

WebBrowser::WebBrowser(BrowserObject related) {
  // A related view shares its relative's web process, context and session; the content
  // manager is given to every view, so filters, night mode and the reader reach pop-ups too.
  // The context carries the web processes' memory limit.
  refuseDownloads(networkSession());
  if (related != nullptr) {
    // A new window's page draws without the compositor: with it, every page a script opens
    // takes a thread and a GL context of its own in the web process (about 3 MiB, against
    // well under one without), kept until the script's run returns even when the window
    // was swept at once. Pop-ups are shown seldom and briefly; software drawing serves them.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                     settings, "user-content-manager", contentManager(), nullptr));
    g_object_unref(settings);
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext(),
                                         "network-session", networkSession(),
                                         "user-content-manager", contentManager(), nullptr));
  }
  g_object_ref_sink(view_);
  webkit_settings_set_default_charset(webkit_web_view_get_settings(view_), kDefaultCharset);
  guardView(view_);
  widget_ = Glib::wrap(GTK_WIDGET(view_));
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebBrowser::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebBrowser::loadFailed), this);
  g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&WebBrowser::isLoadingChanged), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebBrowser::create), this);
  g_signal_connect(view_, "ready-to-show", G_CALLBACK(&WebBrowser::readyToShow), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebBrowser::contextMenu), this);
  g_signal_connect(view_, "notify::root", G_CALLBACK(&WebBrowser::rootChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebBrowser::processTerminated),
                   this);

  viewKeys_ = Gtk::EventControllerKey::create();
  viewKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  viewKeys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state, false); },
      false);
  widget_->add_controller(viewKeys_);
  viewButtons_ = Gtk::EventControllerLegacy::create();
  viewButtons_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  viewButtons_->signal_event().connect(sigc::mem_fun(*this, &WebBrowser::onButton), false);
  widget_->add_controller(viewButtons_);
  viewScroll_ = Gtk::EventControllerScroll::create();
  viewScroll_->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
  viewScroll_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  viewScroll_->signal_scroll().connect(
      [this](double, double dy) { return onScroll(dy, viewScroll_); }, false);
  widget_->add_controller(viewScroll_);

  followReaderScript(view_);
  startContentFiltersSoon();
}

WebBrowser::~WebBrowser() {
  disarmDeadline();
  if (warmTrigger_ != nullptr) {
    g_signal_handlers_disconnect_by_data(warmTrigger_, this);
    g_object_remove_weak_pointer(G_OBJECT(warmTrigger_),
                                 reinterpret_cast<gpointer*>(&warmTrigger_));
  }
  detachFromRoot();
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
    if (GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), GTK_WIDGET(view_));
  }
  g_object_unref(view_);
}

void WebBrowser::Navigate(std::u16string_view url) {
  const std::string utf8 = ModPub::ToUtf8(url);
  if (!ModPub::IsWebAddress(url)) {
    throw std::invalid_argument("not an http or https address: " + utf8);
  }
  navigatedOnce_ = true;
  warming_ = false;
  readerAfterLoad_ = false;
  // The end of a load still running is that load's, not this one's.
  awaitingStart_ = webkit_web_view_is_loading(view_);
  completeRaised_ = false;
  opening_ = utf8;
  openingStarted_ = false;
  webkit_web_view_load_uri(view_, utf8.c_str());
  armDeadline();
}

std::u16string WebBrowser::currentAddress() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || (!navigatedOnce_ && g_strcmp0(uri, kBlank) == 0)) return {};
  return ModPub::FromUtf8(uri);
}

void WebBrowser::setRegisterAsBrowser(bool value) {
  const bool first = value && !registered_;
  registered_ = value;
  if (first && onRegistered) onRegistered();
}

void WebBrowser::setScriptsMayOpenWindows(bool allow) {
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                allow);
}

// ---- keys and buttons ----

bool WebBrowser::warmEntryBehind() const {
  WebKitBackForwardListItem* back =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view_));
  return warmed_ && back != nullptr &&
         g_strcmp0(webkit_back_forward_list_item_get_uri(back), kBlank) == 0;
}

// WebKit's own back and forward pass over history entries that a script added without a
// recent user gesture, as the reader view's chapters turned with the window's keys are; so
// among those entries the reader view steps itself, and the pane only elsewhere.
void WebBrowser::goBack() {
  std::weak_ptr<int> alive = alive_;
  stepReader(view_, -1, [this, alive](bool stepped) {
    if (alive.expired() || stepped) return;
    if (!webkit_web_view_can_go_back(view_) || warmEntryBehind()) return;
    navigatedOnce_ = true;
    webkit_web_view_go_back(view_);
  });
}

void WebBrowser::goForward() {
  std::weak_ptr<int> alive = alive_;
  stepReader(view_, 1, [this, alive](bool stepped) {
    if (alive.expired() || stepped) return;
    if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
  });
}

void WebBrowser::reload() {
  if (navigatedOnce_) webkit_web_view_reload(view_);
}

void WebBrowser::stop() { webkit_web_view_stop_loading(view_); }

void WebBrowser::zoomBy(int steps) {
  webkit_web_view_set_zoom_level(view_, steppedZoom(webkit_web_view_get_zoom_level(view_), steps));
}

void WebBrowser::resetZoom() { webkit_web_view_set_zoom_level(view_, 1.0); }

double WebBrowser::zoom() const { return webkit_web_view_get_zoom_level(view_); }

void WebBrowser::toggleReaderView() {
  std::weak_ptr<int> alive = alive_;
  const std::string address = ModPub::ToUtf8(currentAddress());
  toggleReader(view_, [this, alive, address](ReaderResult result, std::string why) {
    std::string text;
    switch (result) {
      case ReaderResult::Shown:
        text = "shown";
        break;
      case ReaderResult::Restored:
        text = "restored";
        break;
      case ReaderResult::NoArticle:
        text = "no article";
        std::cerr << "talvenor: reader view: " << why << '\n';
        break;
      case ReaderResult::Failed:
        text = "failed";
        std::cerr << "talvenor: reader view of " << address << " not made: " << why << '\n';
        break;
    }
    if (!alive.expired() && onReaderView) onReaderView(text);
  });
}

void WebBrowser::turnChapter(ReaderTurn turn) {
  std::weak_ptr<int> alive = alive_;
  turnReader(view_, turn, [this, alive](TurnAnswer answer) {
    if (alive.expired()) return;
    std::string text;
    switch (answer.kind) {
      case TurnAnswer::Turned:
        text = "turned";
        break;
      case TurnAnswer::Open:
      case TurnAnswer::OpenInReader: {
        const std::u16string url = ModPub::FromUtf8(answer.detail);
        if (!ModPub::IsWebAddress(url)) return;
        Navigate(url);
        readerAfterLoad_ = answer.kind == TurnAnswer::OpenInReader;
        return;
      }
      case TurnAnswer::NoLink:
        text = "no link";
        std::cerr << "talvenor: reader view: " << answer.detail << '\n';
        break;
      case TurnAnswer::Failed:
        text = "failed";
        std::cerr << "talvenor: chapter link not followed: " << answer.detail << '\n';
        break;
    }
    if (onReaderView) onReaderView(text);
  });
}

bool WebBrowser::onKey(guint keyval, Gdk::ModifierType state, bool fromRoot) {
  // With the pane in a window, the window's own controller sees every key first.
  if (!fromRoot && root_ != nullptr) return false;
  const bool ctrl = hasFlag(state, Gdk::ModifierType::CONTROL_MASK);
  const bool alt = hasFlag(state, Gdk::ModifierType::ALT_MASK);
  const bool shift = hasFlag(state, Gdk::ModifierType::SHIFT_MASK);
  const guint key = gdk_keyval_to_lower(keyval);
  if (alt && !ctrl && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
    goBack();
  } else if (alt && !ctrl && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
    goForward();
  } else if (key == GDK_KEY_F5 && !alt) {
    reload();
  } else if (ctrl && alt && key == GDK_KEY_r) {
    toggleReaderView();
  } else if (ctrl && !alt && !shift &&
             (key == GDK_KEY_Right || key == GDK_KEY_KP_Right || key == GDK_KEY_Left ||
              key == GDK_KEY_KP_Left || key == GDK_KEY_Up || key == GDK_KEY_KP_Up)) {
    // The search box needs Ctrl+arrows for its own editing. Plain Right and Left are the
    // reader view's own, handled in the page so the page keeps them otherwise.
    if (fromRoot && editableHasFocus(root_)) return false;
    turnChapter(key == GDK_KEY_Right || key == GDK_KEY_KP_Right ? ReaderTurn::Next
                : key == GDK_KEY_Left || key == GDK_KEY_KP_Left ? ReaderTurn::Previous
                                                                : ReaderTurn::Catalogue);
  } else if (ctrl && !alt && key == GDK_KEY_r) {
    reload();
  } else if (ctrl && shift && !alt && key == GDK_KEY_t) {
    toggleReaderScript(view_);
  } else if (ctrl && shift && !alt && key == GDK_KEY_n) {
    setNightMode(!nightMode());
  } else if (ctrl && !alt &&
             (key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add)) {
    zoomBy(1);
  } else if (ctrl && !alt &&
             (key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract)) {
    zoomBy(-1);
  } else if (ctrl && !alt &&
             (key == GDK_KEY_0 || key == GDK_KEY_KP_0 || key == GDK_KEY_KP_Insert)) {
    resetZoom();
  } else if (key == GDK_KEY_Escape && !ctrl && !alt && !shift) {
    // A text field may use Escape itself; with nothing loading the key is not ours.
    if (!webkit_web_view_is_loading(view_) || (fromRoot && editableHasFocus(root_))) return false;
    stop();
  } else {
    return false;
  }
  return true;
}

bool WebBrowser::onButton(const Glib::RefPtr<const Gdk::Event>& event) {
  if (!event || event->get_event_type() != Gdk::Event::Type::BUTTON_PRESS) return false;
  switch (event->get_button()) {
    case 8:
      goBack();
      return true;
    case 9:
      goForward();
      return true;
    default:
      return false;
  }
}

bool WebBrowser::onScroll(double dy, const Glib::RefPtr<Gtk::EventControllerScroll>& scroll) {
  if (!hasFlag(scroll->get_current_event_state(), Gdk::ModifierType::CONTROL_MASK)) {
    scrollRest_ = 0;
    return false;
  }
  // Smooth scrolling comes in fractions of a notch: a step per whole notch.
  scrollRest_ += dy;
  while (scrollRest_ <= -1.0) {
    zoomBy(1);
    scrollRest_ += 1.0;
  }
  while (scrollRest_ >= 1.0) {
    zoomBy(-1);
    scrollRest_ -= 1.0;
  }
  return true;
}

void WebBrowser::rootChanged(GtkWidget*, GParamSpec*, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  pane->detachFromRoot();
  pane->attachToRoot();
}

void WebBrowser::attachToRoot() {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
  if (root == nullptr || !GTK_IS_WINDOW(root)) return;
  Gtk::Widget* window = Glib::wrap(GTK_WIDGET(root));
  root_ = GTK_WIDGET(root);
  // A window destroyed first (the sweep does that) leaves nothing to detach from.
  g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
  rootKeys_ = Gtk::EventControllerKey::create();
  rootKeys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  rootKeys_->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return onKey(keyval, state, true); },
      false);
  window->add_controller(rootKeys_);
  rootButtons_ = Gtk::EventControllerLegacy::create();
  rootButtons_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  rootButtons_->signal_event().connect(sigc::mem_fun(*this, &WebBrowser::onButton), false);
  window->add_controller(rootButtons_);
}

void WebBrowser::detachFromRoot() {
  if (root_ == nullptr) {
    rootKeys_.reset();
    rootButtons_.reset();
    return;
  }
  g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
  Gtk::Widget* window = Glib::wrap(root_);
  if (rootKeys_) window->remove_controller(rootKeys_);
  if (rootButtons_) window->remove_controller(rootButtons_);
  rootKeys_.reset();
  rootButtons_.reset();
  root_ = nullptr;
}

// ---- warm-up ----

void WebBrowser::warmUpWhenShown() { warmUpWhenShown(*Glib::wrap(GTK_WIDGET(view_))); }

void WebBrowser::warmUpWhenShown(Gtk::Widget& shown) {
  if (warmWanted_ || navigatedOnce_) return;
  warmWanted_ = true;
  GtkWidget* widget = shown.gobj();
  if (gtk_widget_get_mapped(widget)) {
    warmUpSoon();
    return;
  }
  warmTrigger_ = widget;
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&warmTrigger_));
  g_signal_connect(widget, "map", G_CALLBACK(&WebBrowser::mapped), this);
}

void WebBrowser::mapped(GtkWidget* widget, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&WebBrowser::mapped),
                                       self);
  if (pane->warmTrigger_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(pane->warmTrigger_),
                                 reinterpret_cast<gpointer*>(&pane->warmTrigger_));
    pane->warmTrigger_ = nullptr;
  }
  pane->warmUpSoon();
}

void WebBrowser::warmUpSoon() {
  std::weak_ptr<int> alive = alive_;
  // After the frame that shows the window, so the window appears first.
  Glib::signal_idle().connect_once(
      [this, alive] {
        if (alive.expired() || navigatedOnce_ || warming_) return;
        warming_ = true;
        // The page keeps the empty page's address.
        webkit_web_view_load_html(view_, warmUpPage(), kBlank);
        // That page needs no network; a name look-up starts the network process too.
        webkit_network_session_prefetch_dns(webkit_web_view_get_network_session(view_),
                                            "localhost");
      },
      Glib::PRIORITY_LOW);
}

// ---- the busy state ----

void WebBrowser::raiseComplete() {
  disarmDeadline();
  if (warming_ || completeRaised_) return;
  completeRaised_ = true;
  if (onNavigateComplete2) onNavigateComplete2();
}

void WebBrowser::armDeadline() {
  if (deadlineSource_ != 0) g_source_remove(deadlineSource_);
  deadlineSource_ =
      g_timeout_add(static_cast<guint>(deadline_.count()), &WebBrowser::deadlinePassed, this);
}

void WebBrowser::disarmDeadline() {
  if (deadlineSource_ != 0) g_source_remove(deadlineSource_);
  deadlineSource_ = 0;
}

gboolean WebBrowser::deadlinePassed(gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  pane->deadlineSource_ = 0;
  const std::string uri = printableAddress(webkit_web_view_get_uri(pane->view_));
  std::ostringstream limitText;
  limitText << pane->deadline_.count() / 1000.0 << " s";
  const std::string limit = limitText.str();
  std::u16string line;
  if (!pane->opening_.empty() && !pane->openingStarted_) {
    // The page shown held the pane: the address was never asked for, so no site is at
    // fault. A web process that no longer answers is stopped, so the next opening works.
    std::cerr << "talvenor: " << printableAddress(pane->opening_.c_str())
              << " was never asked for: the pane did not start loading it in " << limit
              << "; stopped\n";
    line =
        u"阅读区的页面没有响应，网站 " + hostOf(pane->opening_) + u" 的目录没有打开。请重新打开。";
    if (!webkit_web_view_get_is_web_process_responsive(pane->view_)) {
      pane->terminating_ = true;
      webkit_web_view_terminate_web_process(pane->view_);
    }
  } else {
    std::cerr << "talvenor: " << uri << " did not answer in " << limit << "; stopped\n";
    if (!pane->opening_.empty()) {
      line = u"网站 " + hostOf(pane->opening_) + u" 没有响应，打开目录没有完成。请稍后再试。";
    }
  }
  pane->awaitingStart_ = false;
  webkit_web_view_stop_loading(pane->view_);
  pane->failOpening(std::move(line));
  pane->raiseComplete();
  return G_SOURCE_REMOVE;
}

void WebBrowser::failOpening(std::u16string line) {
  opening_.clear();
  if (!line.empty() && onFailure) onFailure(std::move(line));
}

void WebBrowser::processTerminated(WebKitWebView*, int reason, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  const bool byUs = pane->terminating_;
  pane->terminating_ = false;
  pane->opening_.clear();
  pane->awaitingStart_ = false;
  pane->raiseComplete();
  if (byUs) return;
  const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
  std::cerr << "talvenor: the page " << printableAddress(webkit_web_view_get_uri(pane->view_))
            << (memory ? " went past the memory limit of " + std::to_string(memoryLimitMiB()) +
                             " MiB and was stopped"
                       : std::string(" ended unexpectedly (its web process died)"))
            << '\n';
  if (pane->onFailure)
    pane->onFailure(memory ? u"页面占用内存过多，已停止。" : u"页面意外终止，请重新打开。");
}

void WebBrowser::loadChanged(WebKitWebView*, int event, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      pane->awaitingStart_ = false;
      pane->openingStarted_ = true;
      if (pane->warming_) return;
      pane->completeRaised_ = false;
      if (pane->deadlineSource_ == 0) pane->armDeadline();
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (!pane->awaitingStart_) {
        pane->opening_.clear();
        pane->raiseComplete();
      }
      break;
    default:
      break;
  }
}

gboolean WebBrowser::loadFailed(WebKitWebView*, int, char* uri, GError* error, gpointer self) {
  // A failed navigation ends the busy state too, or the panel would stay up for ever.
  auto* pane = static_cast<WebBrowser*>(self);
  if (pane->awaitingStart_) return FALSE;
  bool said = false;
  if (!pane->opening_.empty()) {
    // Stopped by the reader, or replaced by another load: nothing failed.
    const bool stopped =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!stopped) {
      std::cerr << "talvenor: " << printableAddress(uri) << " not opened: " << error->message
                << '\n';
    }
    said = !stopped;
    pane->failOpening(stopped ? std::u16string() : failedOpeningLine(pane->opening_, error));
  }
  pane->raiseComplete();
  // The window says it: no engine error page, which would also load over the next opening.
  return said ? TRUE : FALSE;
}

void WebBrowser::isLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  // Whatever ended the load (a refused redirect ends it without commit or failure), the
  // busy state ends with it.
  auto* pane = static_cast<WebBrowser*>(self);
  if (webkit_web_view_is_loading(view) || pane->awaitingStart_) return;
  if (pane->warming_) {
    pane->warming_ = false;
    pane->warmed_ = true;
    return;
  }
  pane->raiseComplete();
  if (pane->readerAfterLoad_) {
    pane->readerAfterLoad_ = false;
    pane->toggleReaderView();
  }
}

// ---- new windows and the menu ----

bool WebBrowser::mayOpenNewWindow() {
  if (newWindowsInRun_ == 0) awaitEndOfRun();
  if (newWindowsInRun_ < kNewWindowsPerRun) {
    ++newWindowsInRun_;
    return true;
  }
  if (!refusalSaid_) {
    refusalSaid_ = true;
    std::cerr << "talvenor: " << printableAddress(webkit_web_view_get_uri(view_))
              << " asked for more than " << kNewWindowsPerRun
              << " new windows at once; the rest are refused\n";
  }
  return false;
}

void WebBrowser::awaitEndOfRun() {
  // The web process answers only once the script that opens the windows has returned, so
  // the answer ends the run.
  struct Asked {
    WebBrowser* pane;
    std::weak_ptr<int> alive;
  };
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
          g_object_unref(value);
        }
        g_clear_error(&error);
        if (asked->alive.expired()) return;
        asked->pane->newWindowsInRun_ = 0;
        asked->pane->refusalSaid_ = false;
      },
      new Asked{this, alive_});
}

GtkWidget* WebBrowser::create(WebKitWebView*, void*, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  if (!pane->mayOpenNewWindow()) return nullptr;
  BrowserObject newWindowView = nullptr;
  bool cancel = false;
  if (pane->onNewWindow2) pane->onNewWindow2(newWindowView, cancel);
  if (cancel || newWindowView == nullptr) return nullptr;
  return GTK_WIDGET(newWindowView);
}

void WebBrowser::readyToShow(WebKitWebView*, gpointer self) {
  auto* pane = static_cast<WebBrowser*>(self);
  if (pane->onReadyToShow) pane->onReadyToShow();
}

gboolean WebBrowser::contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                 gpointer) {
  // Downloads would write into the home folder unasked, and a new window is swept at once.
  std::vector<WebKitContextMenuItem*> gone;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!keepsContextMenuAction(webkit_context_menu_item_get_stock_action(item))) {
      gone.push_back(item);
    }
  }
  for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
  return FALSE;
}

}  // namespace browser

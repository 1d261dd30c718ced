// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/message.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/messagedialog.h>

#include "toolkit/frame.h"
#include "toolkit/loop.h"
#include "toolkit/text.h"
#include "toolkit/window.h"

namespace tk {

namespace {

// Shows a message through the installed presenter or, without one, in a GTK dialog that holds the
// caller until it is answered. The dialog lives on the stack, is made transient for the first
// visible window, and is hidden once a response or a close request sets the flag that RunUntil
// watches. Other handlers can run during that wait.
std::function<void(const MessageBoxRequest&)>& presenter() {
  static std::function<void(const MessageBoxRequest&)> p;
  return p;
}

}  // namespace

void setMessageBoxPresenter(std::function<void(const MessageBoxRequest&)> p) {
  presenter() = std::move(p);
}

void showMessage(std::u16string_view text, MsgIcon icon, std::u16string_view title) {
  MessageBoxRequest request{std::u16string(text), icon, std::u16string(title)};
  if (presenter()) {
    presenter()(request);
    return;
  }
  Gtk::MessageDialog dialog(
      toGtk(text), false,
      icon == MsgIcon::Information ? Gtk::MessageType::INFO : Gtk::MessageType::OTHER,
      Gtk::ButtonsType::NONE, true);
  dialog.set_title(toGtk(title));
  // The one button speaks the window's language.
  dialog.add_button("确定", Gtk::ResponseType::OK);
  dialog.set_default_response(Gtk::ResponseType::OK);
  dialog.set_resizable(false);
  keepFrameFixed(static_cast<Gtk::Window&>(dialog).gobj());
  if (icon == MsgIcon::Information) {
    // The dialog itself draws no icon; the theme's information sign goes above the text.
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name("dialog-information");
    image->set_pixel_size(48);
    dialog.get_message_area()->prepend(*image);
  }
  for (Window* w : Window::all()) {
    if (w->isVisible()) {
      dialog.set_transient_for(w->gtk());
      break;
    }
  }
  bool done = false;
  dialog.signal_response().connect([&done](int) { done = true; });
  dialog.signal_close_request().connect(
      [&done] {
        // Returning true, ahead of GTK's own handler, stops the default close from destroying the
        // dialog, so it stays whole until the loop ends and the code below hides it.
        done = true;
        return true;
      },
      false);
  dialog.set_visible(true);
  RunUntil([&done] { return done; });
  dialog.set_visible(false);
}

}  // namespace tk

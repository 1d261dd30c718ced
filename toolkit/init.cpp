// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/init.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/init.h>
#include <gtkmm/stylecontext.h>

extern "C" void talvenor_register_resource(void);

namespace tk {

namespace {

// The resources are part of the program, so a missing one is a build fault, not a user's.
Glib::RefPtr<Gdk::Texture> resourcePicture(const char* name) {
  return Gdk::Texture::create_from_resource(std::string("/app/talvenor/pictures/") + name);
}

}  // namespace

bool initToolkit() {
  static const bool ok = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    talvenor_register_resource();
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     "/app/talvenor/icons");
    gtk_window_set_default_icon_name("talvenor");
    // Styles the controls share: the hot titles in rows tight enough for three to fill
    // their strip, and a focus ring on boxes that take the focus.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "gridview.tk-hot > child { padding: 0 2px; min-height: 0; }"
        "gridview.tk-hot label { font-size: 9pt; }"
        // Picture boxes take a Tab stop; the focus must show there too.
        ".tk-focusable:focus-visible { outline: 2px solid #3584e4; outline-offset: -2px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return true;
  }();
  return ok;
}

Glib::RefPtr<Gdk::Texture> bannerPicture() {
  static auto texture = resourcePicture("banner.png");
  return texture;
}

Glib::RefPtr<Gdk::Texture> backgroundPicture() {
  static auto texture = resourcePicture("background.png");
  return texture;
}

Glib::RefPtr<Gdk::Texture> searchIconPicture() {
  static auto texture = resourcePicture("search-icon.png");
  return texture;
}

Glib::RefPtr<Gdk::Texture> splashPicture() {
  static auto texture = resourcePicture("splash.png");
  return texture;
}

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/init.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/init.h>
#include <gtkmm/stylecontext.h>

#include "toolkit/buses.h"

extern "C" void talvenor_register_resource(void);

namespace tk {

namespace {

// The resources are part of the program, so a missing one is a build fault, not a user's.
Glib::RefPtr<Gdk::Texture> resourcePicture(const char* name) {
  return Gdk::Texture::create_from_resource(std::string("/app/talvenor/pictures/") + name);
}

// Every widget declares its text Simplified Chinese when it is realised, so Han characters
// take their Chinese forms (and fonts) in every locale, LANG=C included; GTK would otherwise
// take the language from the locale.
gboolean declareChinese(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (object != nullptr && GTK_IS_WIDGET(object)) {
    pango_context_set_language(gtk_widget_get_pango_context(GTK_WIDGET(object)), textLanguage());
  }
  return TRUE;
}

// GTK 4.8 draws with GL wherever GL exists, even when that GL is only the processor's
// software rasteriser: there each frame redraws and uploads the whole window, where cairo
// redraws only what changed. A renderer the user chose stands.
void preferCairoWithoutGpu() {
  if (g_getenv("GSK_RENDERER") == nullptr && !hasGpuRenderNode()) {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
  }
}

}  // namespace

bool hasGpuRenderNode() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

PangoLanguage* textLanguage() { return pango_language_from_string("zh-cn"); }

bool initToolkit() {
  static const bool ok = [] {
    // Fonts are chosen for Simplified Chinese where a text says no language of its own: in
    // this process and in the web processes, which inherit the environment. Before anything
    // starts a thread or asks fontconfig, which reads it once.
    g_setenv("FC_LANG", "zh-cn", FALSE);
    // Before GTK opens the display, which already asks for the session bus.
    settleBuses();
    preferCairoWithoutGpu();
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    talvenor_register_resource();
    // The widget class holds the signal; it is kept for the life of the process anyway.
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, &declareChinese,
                               nullptr, nullptr);
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     "/app/talvenor/icons");
    gtk_window_set_default_icon_name("talvenor");
    // Styles the controls share: the hot titles in rows tight enough for three to fill
    // their strip, and a focus ring on boxes that take the focus.
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "gridview.tk-hot > child { padding: 0 2px; min-height: 0; }"
        "gridview.tk-hot label { font-size: 9pt; }"
        // Picture boxes and empty lists take a Tab stop; the focus must show there too.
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

// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/frame.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace tk {

namespace {

// The Motif window manager hints: which fields count, and the functions and decorations the
// window has (without the "all" bit, exactly those listed).
constexpr long kFunctionsAndDecorations = 1 | 2;
constexpr long kMove = 4, kMinimize = 8, kClose = 32;
constexpr long kBorder = 2, kTitle = 8, kMenu = 16, kMinimizeButton = 32;

void fixFrame(GtkWidget* widget, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_get_resizable(window) || !gtk_window_get_decorated(window)) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
  GdkDisplay* display = gdk_surface_get_display(surface);
  const Atom hints = gdk_x11_get_xatom_by_name_for_display(display, "_MOTIF_WM_HINTS");
  long value[5] = {kFunctionsAndDecorations, kMove | kMinimize | kClose,
                   kBorder | kTitle | kMenu | kMinimizeButton, 0, 0};
  XChangeProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), hints,
                  hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(value), 5);
}

}  // namespace

void keepFrameFixed(GtkWindow* window) {
  static const GQuark kept = g_quark_from_static_string("tk-frame-fixed");
  if (g_object_get_qdata(G_OBJECT(window), kept) != nullptr) return;
  g_object_set_qdata(G_OBJECT(window), kept, GINT_TO_POINTER(1));
  // After GTK's own handler, which maps the surface and writes its hints.
  g_signal_connect_after(window, "map", G_CALLBACK(&fixFrame), nullptr);
}

}  // namespace tk

// SPDX-License-Identifier: GPL-3.0-or-later

// The yardstick of the splash benchmark: a program that shows one bare gtkmm window of the
// splash's size and runs until it is killed.

#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

int main() {
  gtk_init();
  Gtk::init_gtkmm_internals();
  Gtk::Window window;
  window.set_default_size(492, 322);
  window.set_decorated(false);
  window.present();
  for (;;) g_main_context_iteration(nullptr, TRUE);
}

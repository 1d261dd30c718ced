// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/buses.h"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace tk {

namespace {

// An address GLib refuses at once: no session bus, and none started for the X display.
constexpr char kNoSessionBus[] = "disabled:";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The accessibility bus's launcher leaves its address on the X screen's root window, where
// GTK looks before it asks the session bus. The address is GTK's to try: it may be stale.
bool screenNamesAccessibilityBus() {
  if (environment("DISPLAY").empty()) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool named = false;
  const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 0, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success) {
      named = type != None;
      if (data != nullptr) XFree(data);
    }
  }
  XCloseDisplay(display);
  return named;
}

// Asks the session bus for the accessibility bus, which starts its launcher if need be.
// answered is false when the launcher did not answer within the wait.
std::string addressFromSessionBus(bool& answered) {
  answered = true;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return {};
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(kAccessibilityBusWait.count()), nullptr, &error);
  g_object_unref(bus);
  std::string address;
  if (reply != nullptr) {
    const char* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    address = text;
    g_variant_unref(reply);
  } else {
    answered = !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
  }
  return address;
}

}  // namespace

bool sessionBusAvailable() {
  const std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address != kNoSessionBus;
  const std::string runtime = environment("XDG_RUNTIME_DIR");
  return !runtime.empty() && g_file_test((runtime + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

AccessibilityBus settleBuses() {
  static const AccessibilityBus settled = [] {
    if (!sessionBusAvailable()) g_setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, TRUE);
    if (!environment("AT_SPI_BUS_ADDRESS").empty()) return AccessibilityBus::Given;
    // The web engine looks for the bus whichever backend GTK uses, so the tool asks even
    // when GTK's bridge is off.
    const std::string backend = environment("GTK_A11Y");
    const bool off = !backend.empty() && backend != "atspi";
    bool answered = true;
    const std::string address = sessionBusAvailable() ? addressFromSessionBus(answered) : "";
    if (!address.empty()) {
      g_setenv("AT_SPI_BUS_ADDRESS", address.c_str(), TRUE);
      return off ? AccessibilityBus::Off : AccessibilityBus::Found;
    }
    if (answered) {
      // GTK may still find a bus on the screen; where nothing names one, it would only warn
      // that it found none.
      if (off) return AccessibilityBus::Off;
      if (!screenNamesAccessibilityBus()) g_setenv("GTK_A11Y", "none", TRUE);
      return AccessibilityBus::Absent;
    }
    // A launcher that hangs keeps every later question waiting as long: GTK's bridge goes
    // off, and the web engine is given an address that refuses at once.
    if (!off) g_setenv("GTK_A11Y", "none", TRUE);
    g_setenv("AT_SPI_BUS_ADDRESS", kNoAccessibilityBus, TRUE);
    std::cerr << "talvenor: the accessibility bus did not answer within "
              << kAccessibilityBusWait.count() / 1000
              << " s; screen readers will not find this window\n";
    return AccessibilityBus::NoAnswer;
  }();
  return settled;
}

}  // namespace tk

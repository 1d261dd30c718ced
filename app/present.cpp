// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/present.h"

#include <gio/gio.h>

#include "toolkit/buses.h"

namespace ModMain {

namespace {

// Lets a second start reach the running copy over D-Bus. The running copy exports one object, then
// takes a bus name; the starting copy makes a blocking call to that name and learns from the reply
// whether anyone answered. The bus callbacks get the BusName as a raw pointer, so its destructor
// must detach them. The interface name here has to match kBusName, which the caller passes as the
// interface too.
constexpr char kInterface[] =
    "<node>"
    "  <interface name='io.github.talvenor.Talvenor'>"
    "    <method name='Present'/>"
    "  </interface>"
    "</node>";

// A second copy waits this long for the first to answer; a copy that hangs must not keep it.
constexpr int kCallTimeoutMs = 2000;

GDBusNodeInfo* interfaceInfo() {
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  return info;
}

}  // namespace

bool SessionBusAvailable() { return tk::sessionBusAvailable(); }

BusName::BusName(std::function<void()> present) : present_(std::move(present)) {
  if (!SessionBusAvailable()) return;
  // DO_NOT_QUEUE makes a copy that finds the name taken fail at once through onLost, instead of
  // inheriting it later.
  owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                          &BusName::onBus, &BusName::onAcquired, &BusName::onLost, this, nullptr);
}

BusName::~BusName() {
  // The object goes first, because its method handler holds this pointer. After an early return in
  // the constructor all three fields are still zero and nothing is undone.
  if (registration_ != 0 && connection_ != nullptr) {
    g_dbus_connection_unregister_object(connection_, registration_);
  }
  if (owner_ != 0) g_bus_unown_name(owner_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

void BusName::onBus(GDBusConnection* connection, const char*, void* self) {
  auto* bus = static_cast<BusName*>(self);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
         GDBusMethodInvocation* invocation, gpointer data) {
        if (g_strcmp0(method, "Present") == 0) {
          auto* owner = static_cast<BusName*>(data);
          if (owner->present_) owner->present_();
        }
        // Replies even when present_ is empty, and only after it has returned, so a slow present
        // counts against the caller's 2000 ms.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  // Keeps its own reference, since the destructor needs the connection to unregister the object.
  bus->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  bus->registration_ = g_dbus_connection_register_object(
      connection, kBusPath, interfaceInfo()->interfaces[0], &vtable, bus, nullptr, nullptr);
}

void BusName::onAcquired(GDBusConnection*, const char*, void* self) {
  static_cast<BusName*>(self)->owned_ = true;
}

void BusName::onLost(GDBusConnection*, const char*, void* self) {
  static_cast<BusName*>(self)->owned_ = false;
}

bool AskRunningCopyToPresent() {
  if (!SessionBusAvailable()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // With NO_AUTO_START an unowned name gives an error, hence false, rather than having the bus
  // launch a service.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, "Present", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace ModMain

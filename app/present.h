// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The running copy's name on the session bus, through which a second start brings the
// running window forward before it says that a copy is running. Without a session bus both
// sides do nothing, and the one-copy lock alone decides.

#include <functional>

typedef struct _GDBusConnection GDBusConnection;

namespace ModMain {

inline constexpr char kBusName[] = "io.github.talvenor.Talvenor";
inline constexpr char kBusPath[] = "/io/github/talvenor/Talvenor";

// Owns kBusName for as long as it lives and answers Present() by calling present. The name
// is asked for in the background: nothing waits on the bus.
class BusName {
 public:
  explicit BusName(std::function<void()> present);
  ~BusName();
  BusName(const BusName&) = delete;
  BusName& operator=(const BusName&) = delete;

  // The bus gave this copy the name.
  bool owned() const { return owned_; }

 private:
  static void onBus(GDBusConnection* connection, const char*, void* self);
  static void onAcquired(GDBusConnection*, const char*, void* self);
  static void onLost(GDBusConnection*, const char*, void* self);

  std::function<void()> present_;
  unsigned owner_ = 0;
  unsigned registration_ = 0;
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
};

// Asks the copy that owns kBusName to present its window. False when there is no session
// bus, no such copy, or it did not answer within a second or two.
bool AskRunningCopyToPresent();

// Whether a session bus can be reached without starting one.
bool SessionBusAvailable();

}  // namespace ModMain

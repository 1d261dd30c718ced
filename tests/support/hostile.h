// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A loopback site of hostile pages, one route per attack: downloads of every kind, pages that
// eat memory, pages that trap the pane with dialogs, print windows, sign-in forms, file
// choosers, full screen or a busy script, a pop-up storm, and the portal's top list so a window's
// hot list loads from it.

#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace testsupport {

class HostileServer {
 public:
  // Bodies and floods stop after this much, so that a tool without its guards only suffers
  // so far. The big file announces a GiB.
  static constexpr std::int64_t kBigFile = std::int64_t{1} << 30;
  explicit HostileServer(int floodCapMiB = 1536);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::u16string url(std::string_view pathAndQuery) const { return server_.url(pathAndQuery); }
  std::u16string base16() const { return server_.base16(); }
  int requestCount(std::string_view prefix) const { return server_.requestCount(prefix); }
  const std::vector<std::string>& requests() const { return server_.requests(); }

  // The portal's top list, where a window's hot list comes from.
  static constexpr char kTopList[] = "/Book/TopDetail.aspx";

  // Bytes of the big file sent so far, and WebSocket bytes sent so far.
  std::int64_t bigFileSent() const { return bigSent_; }
  std::int64_t floodSent() const { return floodSent_; }
  int socketsOpened() const { return static_cast<int>(sockets_.size()); }

 private:
  struct Stream;
  static void nextChunk(SoupServerMessage* msg, gpointer stream);
  static gboolean flood(gpointer self);

  LoopbackServer server_;
  std::int64_t floodCap_;
  std::int64_t bigSent_ = 0;
  std::int64_t floodSent_ = 0;
  std::vector<SoupWebsocketConnection*> sockets_;
  std::vector<Stream*> streams_;
  GBytes* floodChunk_ = nullptr;
  guint floodSource_ = 0;
};

}  // namespace testsupport

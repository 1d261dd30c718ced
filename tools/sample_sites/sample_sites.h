// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The bundled sample sites: portal, SoShu, SoDu and the sites that carry the books, served
// on 127.0.0.1 by one HTTP server on the thread-default main context. Requests are answered
// while that context is dispatched, so a fetch in the same thread that dispatches it while it
// waits is answered by an in-process server.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/endpoints.h"

namespace sample {

class SampleSites {
 public:
  // Binds 127.0.0.1 only; port 0 takes any free port. Throws std::runtime_error when the
  // port cannot be bound.
  explicit SampleSites(int port = 0);
  ~SampleSites();
  SampleSites(const SampleSites&) = delete;
  SampleSites& operator=(const SampleSites&) = delete;

  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:PORT"
  Endpoints endpoints() const;  // the four settings pointing at this server

  // Requests whose path?query starts with pathPrefix are answered after delay (the message
  // is paused, nothing blocks). The longest matching prefix counts; a zero delay removes it.
  void setDelay(std::string pathPrefix, std::chrono::milliseconds delay);
  // Requests under pathPrefix are not answered while the hold lasts; lifting it answers the
  // requests it kept waiting.
  void setHold(std::string pathPrefix, bool hold);

  // Breaks the layout of one page as the break of that name (see breaks.h) says; throws
  // std::invalid_argument for a name that is not a break.
  void setBreak(std::string name, bool broken = true);

  // Requests seen whose path?query starts with pathPrefix, answered or not.
  int requestCount(std::string_view pathPrefix) const;
  // path?query of every request, as received, in order.
  std::vector<std::string> requests() const;
  // When each of those requests arrived, in the same order; for the benchmarks.
  std::vector<std::chrono::steady_clock::time_point> requestTimes() const;
  void clearRequests();

  // The ad host, another port on 127.0.0.1: the carrying sites' pages load their banners,
  // floating ad and pop-under script from it.
  std::string adBaseUrl() const;                // "http://127.0.0.1:ADPORT"
  std::vector<std::string> adRequests() const;  // path?query of every request it got
  void clearAdRequests();
  // Every ad is answered after this delay (zero: at once).
  void setAdDelay(std::chrono::milliseconds delay);

  // With named ad hosts on, the carrying sites' pages also carry what real Chinese pages do:
  // the union and portal ad servers' scripts and frames, analytics scripts and beacons named
  // by their real hosts ("//pos.baidu.com/s?..."), and ad-slot scripts on the site's own host.
  // The named hosts are reached only through proxyUrl(): the ad host answers a proxy request
  // for any host itself and never forwards one, so nothing leaves this machine. A pane must
  // use that proxy before it opens such a page. Ad requests of named hosts are logged in
  // adRequests() as "//host/path?query".
  void setNamedAdHosts(bool on);
  std::string proxyUrl() const;  // the ad host, as an HTTP proxy
  // The same-host slot scripts' requests to the sites' own server, path?query, in order.
  std::vector<std::string> slotScriptRequests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sample

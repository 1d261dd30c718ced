// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the sample server remembers between requests: the log of requests and the delays
// and holds set by the tests. Free of the HTTP library, so the server glue stays thin.

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sample {

class RequestRules {
 public:
  struct Decision {
    bool hold = false;
    std::chrono::milliseconds delay{0};
  };

  void setDelay(std::string prefix, std::chrono::milliseconds delay);
  void setHold(std::string prefix, bool hold);
  // How to answer a request for target (path?query): a hold wins over any delay, and the
  // longest delay prefix that matches gives the delay.
  Decision decide(std::string_view target) const;

  void record(std::string target);
  int count(std::string_view prefix) const;
  const std::vector<std::string>& log() const { return log_; }
  // When each request of the log arrived.
  const std::vector<std::chrono::steady_clock::time_point>& times() const { return times_; }
  void clearLog() {
    log_.clear();
    times_.clear();
  }

 private:
  std::map<std::string, std::chrono::milliseconds, std::less<>> delays_;
  std::vector<std::string> holds_;
  std::vector<std::string> log_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace sample

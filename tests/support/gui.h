#pragma once

// Helpers for tests that drive real windows: message boxes recorded instead of shown, the
// main loop run until something happens, and a small page server on loopback.

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/toolkit.h"

namespace testsupport {

// Records every message box while alive; the real dialog comes back afterwards.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<MessageBoxRequest> messages;
  // Runs inside the presenter, as the user's reaction while the box is up.
  std::function<void(const MessageBoxRequest&)> onMessage;
  std::vector<std::u16string> texts() const;
};

// Runs the main loop until done() holds or the timeout passes; returns done().
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main loop for a while.
void pumpFor(std::chrono::milliseconds duration);

// Closes every window but the main window and waits until the pop-ups are freed, so that
// no test leaves one behind for the next.
void closePopups();

// Serves fixed pages on 127.0.0.1 at a free port; unknown paths get 404.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  std::string base() const;  // "http://127.0.0.1:PORT"
  std::u16string base16() const;
  // body is sent as UTF-8 with this content type.
  void page(std::string path, std::string body,
            std::string contentType = "text/html; charset=utf-8");
  // Requests to this path are answered only after the delay.
  void delay(std::string path, std::chrono::milliseconds ms);
  std::vector<std::string> requests;  // path?query of each request

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  struct Page {
    std::string body, type;
    std::chrono::milliseconds delay{0};
  };
  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::map<std::string, Page> pages_;
};

}  // namespace testsupport

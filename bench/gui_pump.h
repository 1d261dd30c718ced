// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the window benchmarks share: running the main loop until something happens, waiting
// for a pane to finish loading, and keeping message boxes from blocking a run.

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <iostream>

#include "app/form1.h"
#include "app/toolkit.h"
#include "web/text.h"

namespace benchgui {

// Runs the main loop until done() holds or the timeout passes; returns done(). Each loop
// iteration counts one in *iterations when given.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      long* iterations = nullptr) {
  return tk::RunUntil(
      [&] {
        if (iterations != nullptr) ++*iterations;
        return done();
      },
      timeout);
}

inline void pumpFor(std::chrono::milliseconds duration, long* iterations = nullptr) {
  pumpUntil([] { return false; }, duration, iterations);
}

// Navigates the pane and waits until WebKit has finished the load.
inline bool loadPane(Form1& form, std::u16string_view url, std::chrono::milliseconds timeout) {
  form.Wb().Navigate(url);
  WebKitWebView* view = form.Wb().Object();
  return pumpUntil(
      [&] { return !webkit_web_view_is_loading(view) && form.Wb().currentAddress() == url; },
      timeout);
}

// A modal box would hold the run until someone closes it; print it instead.
class MessagesToStderr {
 public:
  MessagesToStderr() {
    setMessageBoxPresenter([](const MessageBoxRequest& r) {
      std::cerr << "message box: " << ModPub::ToUtf8(r.text) << '\n';
    });
  }
  ~MessagesToStderr() { setMessageBoxPresenter({}); }
  MessagesToStderr(const MessagesToStderr&) = delete;
  MessagesToStderr& operator=(const MessagesToStderr&) = delete;
};

}  // namespace benchgui

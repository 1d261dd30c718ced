// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstdio>

#include "support/gui.h"

#include "app/form1.h"
#include "web/text.h"

namespace testsupport {

MessageRecorder::MessageRecorder() {
  setMessageBoxPresenter([this](const MessageBoxRequest& r) {
    messages.push_back(r);
    if (onMessage) onMessage(r);
  });
}

MessageRecorder::~MessageRecorder() { setMessageBoxPresenter({}); }

std::vector<std::u16string> MessageRecorder::texts() const {
  std::vector<std::u16string> out;
  for (const auto& m : messages) out.push_back(m.text);
  return out;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return tk::RunUntil(done, timeout);
}

void pumpFor(std::chrono::milliseconds duration) {
  pumpUntil([] { return false; }, duration);
}

std::pair<int, int> screenPoint(Gtk::Widget& widget, tk::Window& window, double x, double y) {
  double wx = 0, wy = 0;
  widget.translate_coordinates(window.gtk(), x, y, wx, wy);
  FILE* p = popen(("xwininfo -id $(xdotool search --name '^" + ModPub::ToUtf8(window.caption()) +
                   "$' | head -n 1) | grep 'Absolute upper-left'")
                      .c_str(),
                  "r");
  int ox = 0, oy = 0;
  char line[128];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    std::sscanf(line, " Absolute upper-left X: %d", &ox);
    std::sscanf(line, " Absolute upper-left Y: %d", &oy);
  }
  if (p != nullptr) pclose(p);
  return {ox + static_cast<int>(wx), oy + static_cast<int>(wy)};
}

void closePopups() {
  for (Form1* f : Form1::instances()) {
    if (f != Form1::mainWindow()) f->window().destroy();
  }
  pumpUntil([] { return Form1::popupCount() == 0; }, std::chrono::seconds(5));
}

bool xdotool(const std::string& args) {
  const std::string command = "xdotool " + args;
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error)) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

}  // namespace testsupport

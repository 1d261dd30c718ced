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

void closePopups() {
  for (Form1* f : Form1::instances()) {
    if (f != Form1::mainWindow()) f->window().destroy();
  }
  pumpUntil([] { return Form1::popupCount() == 0; }, std::chrono::seconds(5));
}

}  // namespace testsupport

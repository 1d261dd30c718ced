// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Modal message boxes, all through one replaceable presenter so tests can record them.

#include <functional>
#include <string>
#include <string_view>

namespace tk {

enum class MsgIcon { None, Information };

struct MessageBoxRequest {
  std::u16string text;
  MsgIcon icon = MsgIcon::None;
  std::u16string title;
};

// Every message box goes through the presenter; an empty function restores the real dialog.
void setMessageBoxPresenter(std::function<void(const MessageBoxRequest&)> presenter);
// Modal, one OK button; returns when closed.
void showMessage(std::u16string_view text, MsgIcon icon, std::u16string_view title);

}  // namespace tk

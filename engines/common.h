#pragma once

// What both engines share beyond the text tools.

#include <string_view>

#include "web/text.h"

namespace engines {

inline constexpr std::u16string_view kNoSiteMessage = u"没有搜到收录有此书的网站！";

// The pane only ever gets a web address, whatever a page says.
inline bool IsWebAddress(std::u16string_view url) {
  return ModPub::InStr(url, u"http://") == 1 || ModPub::InStr(url, u"https://") == 1;
}

}  // namespace engines

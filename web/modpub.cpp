// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/modpub.h"

#include "web/text.h"

namespace ModPub {

std::u16string CutBetween(std::u16string_view text, std::u16string_view startMarker,
                          std::u16string_view endMarker) {
  const std::size_t s = positionOf(text, startMarker, Compare::Text);
  if (s == 0) throw CutError("cut failed: start marker \"" + ToUtf8(startMarker) + "\" missing");
  // The end marker counts from the start of the text, not from the start marker.
  const std::size_t e = positionOf(text, endMarker, Compare::Text);
  if (e == 0) throw CutError("cut failed: end marker \"" + ToUtf8(endMarker) + "\" missing");
  if (e < s) {
    throw CutError("cut failed: end marker \"" + ToUtf8(endMarker) +
                   "\" first occurs before start marker \"" + ToUtf8(startMarker) + "\"");
  }
  return std::u16string(text.substr(s - 1, e - s));
}

std::u16string UrlEncode(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size() * 3);
  auto triplet = [&out](unsigned byte) {
    out.push_back(u'%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  };
  // Each code unit on its own: the halves of a surrogate pair give three bytes each.
  for (const char16_t c : text) {
    const unsigned u = c;
    if ((u & 0xFF80u) == 0) {
      out.push_back(c);
    } else if ((u & 0xF800u) == 0) {
      triplet(0xC0u | (u >> 6));
      triplet(0x80u | (u & 0x3Fu));
    } else {
      triplet(0xE0u | (u >> 12));
      triplet(0x80u | ((u >> 6) & 0x3Fu));
      triplet(0x80u | (u & 0x3Fu));
    }
  }
  return out;
}

bool IsWebAddress(std::u16string_view url) {
  std::size_t scheme = 0;
  if (positionOf(url, u"http://") == 1) {
    scheme = 7;
  } else if (positionOf(url, u"https://") == 1) {
    scheme = 8;
  } else {
    return false;
  }
  // The host: what the authority holds after any user name and before any port.
  std::u16string_view authority = url.substr(scheme);
  authority = authority.substr(0, authority.find_first_of(u"/?#"));
  if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.starts_with(u'[')) authority = authority.substr(0, authority.find(u':'));
  return !authority.empty();
}

}  // namespace ModPub

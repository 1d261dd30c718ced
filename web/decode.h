// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Turning a response body into text: the character set is taken from a byte-order mark
// (which also gives UTF-16 its byte order, and is not part of the text), else the
// Content-Type header, else a <meta> declaration near the top, else UTF-8 when the bytes are
// valid UTF-8, else GB18030. Undecodable bytes become U+FFFD.

#include <string>
#include <string_view>

namespace ModPub {

// headerCharset: the charset parameter of the Content-Type header, empty when there is none.
std::u16string DecodeBody(std::string_view body, std::string_view headerCharset);

// The charset named by a <meta> element in the first 1024 bytes, lower case; empty if none.
std::string MetaCharset(std::string_view body);

bool IsValidUtf8(std::string_view bytes);

}  // namespace ModPub

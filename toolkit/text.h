// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Text crosses the toolkit as UTF-16; only at GTK's edge does it become UTF-8.

#include <glibmm/ustring.h>

#include <string>
#include <string_view>

namespace tk {

Glib::ustring toGtk(std::u16string_view text);
std::u16string fromGtk(const Glib::ustring& text);

}  // namespace tk

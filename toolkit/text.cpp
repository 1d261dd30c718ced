// SPDX-License-Identifier: GPL-3.0-or-later

#include "toolkit/text.h"

#include "web/text.h"

namespace tk {

// Converts between the toolkit's UTF-16 and GTK's UTF-8, leaving the work to ModPub's converters.
Glib::ustring toGtk(std::u16string_view text) { return Glib::ustring(ModPub::ToUtf8(text)); }

std::u16string fromGtk(const Glib::ustring& text) { return ModPub::FromUtf8(text.raw()); }

}  // namespace tk

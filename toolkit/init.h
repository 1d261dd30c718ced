// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Bringing the toolkit up, and the pictures the tool carries in its resources.

#include <gdkmm/texture.h>
#include <pango/pango.h>

namespace tk {

// Makes GTK and gtkmm usable; safe to call more than once. Returns false without a display.
// From then on every widget lays out its text as Simplified Chinese (textLanguage()).
bool initToolkit();
PangoLanguage* textLanguage();

// Whether the machine has a GPU render node. Without one, GL can only be the processor's
// software rasteriser, and initToolkit has windows draw with cairo unless GSK_RENDERER says
// otherwise.
bool hasGpuRenderNode();

// Pictures carried in the program's resources.
Glib::RefPtr<Gdk::Texture> bannerPicture();      // 159 x 53
Glib::RefPtr<Gdk::Texture> backgroundPicture();  // 16 x 16
Glib::RefPtr<Gdk::Texture> searchIconPicture();  // 32 x 32
Glib::RefPtr<Gdk::Texture> splashPicture();      // 126 x 227

}  // namespace tk

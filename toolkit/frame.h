// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The window manager's frame of a window that keeps one size.

typedef struct _GtkWindow GtkWindow;

namespace tk {

// Once the window is on screen, and while it cannot be resized, tells the window manager in
// the Motif hints too that it has no resize handle and no maximise button. Some window
// managers draw the frame when the window is mapped, before GTK's size hints fix its size,
// and keep a resize handle along its bottom edge otherwise. No effect off X11.
void keepFrameFixed(GtkWindow* window);

}  // namespace tk

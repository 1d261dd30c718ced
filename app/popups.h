// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pop-up windows that pages ask for, in one place: their creation and "AD" captions, the
// sweep that destroys them (and the pane's script-error window), the gate that lets a
// window's sweep sleep while there is nothing to sweep, and the freeing of closed pop-ups
// once nothing of theirs still waits for a page. Form1's handlers call in here.

#include <cstdint>

#include "browser/webbrowser.h"

class Form1;

namespace app::popups {

// Caption of the window a page's script error brings up; the sweep destroys it.
inline constexpr char16_t kScriptErrorCaption[] = u"脚本错误";

// NewWindow2's work for the asking window: counts the request in askingCount (its ADnum),
// creates a pop-up window captioned "AD" with that count, and hands its view back through
// newWindowView. A step that fails is skipped; the count has gone up regardless.
void open(Form1& asking, std::int16_t& askingCount, browser::BrowserObject& newWindowView);

// One sweep tick of a window whose ADnum is count: at most one script-error window goes,
// then every window captioned "AD1" to "AD<count>"; count goes back to 0.
void sweep(std::int16_t& count);

// The sweep's wake gate: true while there is something to sweep.
bool sweepHasWork(std::int16_t count);

// Wakes every window's sleeping sweep when a script-error window appears. Safe to call
// more than once: the observer is registered once.
void watchCaptions();

// Asks for closed pop-ups to be freed from the main loop soon (after a window closed or a
// command of a closed window ended).
void freeClosedSoon();

// Frees the pop-ups that are closed and wait for nothing, now.
void freeClosed();

// Pop-up windows created and not yet freed.
int count();

}  // namespace app::popups

// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tool's small windowing layer over gtkmm, one header per concern: the event loop,
// message boxes, windows and their registry, twips placement, controls and the fitting of
// their texts, lists, the keyboard's focus order, timers, and start-up with the pictures. Include
// the one you need; this header brings them all.

// Code written against the single header still finds all of gtkmm through it.
#include <gtkmm.h>

#include "app/tk_controls.h"
#include "app/tk_fit.h"
#include "app/tk_focus.h"
#include "app/tk_init.h"
#include "app/tk_lists.h"
#include "app/tk_loop.h"
#include "app/tk_message.h"
#include "app/tk_place.h"
#include "app/tk_text.h"
#include "app/tk_timer.h"
#include "app/tk_window.h"

// Part of the library's interface under their old names.
using tk::MessageBoxRequest;
using tk::MsgIcon;
using tk::setMessageBoxPresenter;

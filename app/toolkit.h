// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tool's small windowing layer over gtkmm, one header per concern: the event loop,
// message boxes, windows and their registry, twips placement, controls and the fitting of
// their texts, lists, the keyboard's focus order, timers, and start-up with the pictures. Include
// the one you need; this header brings them all.

// Code written against the single header still finds all of gtkmm through it.
#include <gtkmm.h>

#include "toolkit/controls.h"
#include "toolkit/fit.h"
#include "toolkit/focus.h"
#include "toolkit/init.h"
#include "toolkit/lists.h"
#include "toolkit/loop.h"
#include "toolkit/message.h"
#include "toolkit/place.h"
#include "toolkit/text.h"
#include "toolkit/timer.h"
#include "toolkit/window.h"

// Part of the library's interface under their old names.
using tk::MessageBoxRequest;
using tk::MsgIcon;
using tk::setMessageBoxPresenter;

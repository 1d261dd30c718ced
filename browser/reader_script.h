// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The characters the reader view shows: the page's own, or converted from Simplified to
// Traditional by the program (never by the page). Only the view's texts change; links,
// addresses and the page itself stay as they came.

#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace browser {

enum class ReaderScript { Original, Traditional, Taiwan, HongKong };

// [Reading] Script's words: original, traditional, taiwan, hongkong; Original for others.
ReaderScript readerScriptNamed(std::string_view word);
// The word of a script, as the settings file has it.
std::string_view readerScriptWord(ReaderScript script);

// The tool's choice; every pane follows it from now on, those already open as well.
void setReaderScript(ReaderScript script);
ReaderScript readerScript();

// Lets the reader script tell the program of every entry it makes (once per manager).
void addReaderScriptHandler(WebKitUserContentManager* manager);
// Makes a pane's reader view follow the choice from now on.
void followReaderScript(WebKitWebView* view);
// Switches a pane's reader view between the page's own characters and the chosen ones
// (Traditional when the choice is Original). Returns whether it now converts.
bool toggleReaderScript(WebKitWebView* view);
// Whether a pane's reader view shows converted characters.
bool readerScriptConverting(WebKitWebView* view);

}  // namespace browser

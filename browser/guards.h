// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What a page may not do to the tool or the machine, whatever it tries: write a file
// (downloads are cancelled before a byte is written), hold the pane with a dialog, a print
// window, a sign-in form, a file chooser or full screen, be granted any permission, or take the
// machine's memory (every web process has a memory limit past which WebKit stops it).

#include <cstdint>
#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace browser {

// Cancels every download the session starts, with one line on stderr naming the address.
// Safe to call more than once for a session.
void refuseDownloads(WebKitNetworkSession* session);

// Connects the view's guards: responses the view cannot show are refused instead of saved;
// script dialogs are answered at once without being shown (alert dismissed, confirm and
// prompt cancelled, a page that asks before it is left is left); printing, full screen,
// sign-in forms, file choosers and every permission are refused. Each refusal says one line
// on stderr.
void guardView(WebKitWebView* view);

// The web context of the panes made from now on; its web processes have the memory limit
// in force when it was made.
WebKitWebContext* webContext();

// The memory limit of a web process in MiB: a quarter of the machine's memory, at most
// 2 GiB, at least kMinMemoryLimitMiB.
inline constexpr std::uint32_t kMaxDefaultMemoryLimitMiB = 2048;
inline constexpr std::uint32_t kMinMemoryLimitMiB = 256;
std::uint32_t defaultMemoryLimitMiB();
// A limit set here applies to the web processes of panes made afterwards (related panes
// follow the pane they are related to); 0 goes back to the default, and a value below the
// least is raised to it.
void setMemoryLimitMiB(std::uint32_t mib);
std::uint32_t memoryLimitMiB();

// For a refused download or a page's dialog: the address as a line of text may show it.
std::string printableAddress(const char* uri);

}  // namespace browser

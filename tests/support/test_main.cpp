// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "app/toolkit.h"
#include "web/temporary_folder.h"

// Leak reports filtered of the one-time caches that fonts, the type system, the HTTP server
// and the web engine keep until exit, each named by the function that fills it. Our own code
// has no entry here, and no entry names a whole library that allocates GLib objects, so a
// GObject that our code leaks is reported.
extern "C" const char* __lsan_default_suppressions() {
  // Font configuration, pattern and metrics caches that fontconfig, cairo and pango keep.
  return "leak:FcConfigSubstituteWithPat\n"
         "leak:FcDefaultSubstitute\n"
         "leak:FcFontRenderPrepare\n"
         "leak:FcFontSetMatch\n"
         "leak:FcPatternBuild\n"
         "leak:FcPatternDuplicate\n"
         "leak:FcValueSave\n"
         "leak:FcLangSetCopy\n"
         "leak:FcInitLoadConfigAndFonts\n"
         "leak:pango_context_get_metrics\n"
         "leak:pango_layout_get_size\n"
         "leak:pango_layout_get_pixel_extents\n"
         // What shared libraries' constructors set up (the type system among them).
         "leak:_dl_init\n"
         // The HTTP server keeps its listener's address and the sockets it accepted.
         "leak:soup_server_listen_local\n"
         "leak:g_socket_accept\n"
         // The script engine's own heap, never a GLib object.
         "leak:libjavascriptcoregtk\n";
}

// Full stacks for every allocation: the libraries above are built without frame pointers, and
// a suppression can only match a function that the stack shows.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0:malloc_context_size=40";
}

// Tests that need a display find the toolkit ready; listing the tests needs none.
int main(int argc, char** argv) {
#ifdef __SANITIZE_ADDRESS__
  // GLib hands out its objects from slabs of its own unless told otherwise before its first
  // allocation, and LeakSanitizer cannot see into a slab: start again with plain malloc.
  if (getenv("G_SLICE") == nullptr) {
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", argv);
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  // A private settings backend and WebKit without compositing (no GPU under a virtual
  // display). No accessibility bus to look for, unless the run brings its own
  // (support/accessible-session); the accessibility tests name GTK's test backend instead.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (getenv("TALVENOR_TEST_ACCESSIBILITY") == nullptr) {
    setenv("NO_AT_BRIDGE", "1", 0);
    setenv("GTK_A11Y", "none", 0);
  }
#ifdef __SANITIZE_ADDRESS__
  // No GL: the GL driver is unloaded before the leak check, and what it allocated would be
  // reported without a stack that could be matched.
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("GDK_DEBUG", "gl-disable", 0);
#endif
  if (!GTEST_FLAG_GET(list_tests)) {
    // As the program does: what a filter compile cut short leaves goes where a later run
    // sweeps it.
    ModPub::useOwnTemporaryFolder();
    tk::initToolkit();
  }
  return RUN_ALL_TESTS();
}

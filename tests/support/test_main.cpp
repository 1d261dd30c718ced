#include <gtest/gtest.h>

#include <cstdlib>

#include "app/toolkit.h"

// Leak reports filtered of the one-time caches that the toolkit, fonts, the type system and
// WebKit keep until exit. Our own code has no entry here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libglib-2.0\n"
         "leak:libgobject-2.0\n"
         "leak:libgio-2.0\n"
         "leak:libgtk-4\n"
         "leak:libpango\n"
         "leak:libharfbuzz\n"
         "leak:libgraphene\n"
         "leak:libepoxy\n"
         "leak:libjavascriptcoregtk\n"
         "leak:libwebkitgtk\n"
         "leak:libsoup-3.0\n"
         "leak:libgnutls\n"
         "leak:libp11-kit\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libdbus\n"
         "leak:libcairo\n"
         "leak:libpixman\n";
}

// Tests that need a display find the toolkit ready; listing the tests needs none.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A private settings backend, WebKit without compositing (no GPU under a virtual display),
  // and no accessibility bus to look for.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  setenv("GTK_A11Y", "none", 0);
#ifdef __SANITIZE_ADDRESS__
  // No GL: the GL driver is unloaded before the leak check, and what it allocated would be
  // reported without a stack that could be matched.
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("GDK_DEBUG", "gl-disable", 0);
#endif
  if (!GTEST_FLAG_GET(list_tests)) tk::initToolkit();
  return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include "app/toolkit.h"

// Tests that need a display find the toolkit ready; listing the tests needs none.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) tk::initToolkit();
  return RUN_ALL_TESTS();
}

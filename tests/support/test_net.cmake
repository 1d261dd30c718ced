# SPDX-License-Identifier: GPL-3.0-or-later
# talvenor_test_net: the GUI-free test helpers (loopback servers, page builders, waiting on
# the main context), for tests and benchmarks alike. Included from tests/ and bench/.
if(NOT TARGET talvenor_test_net)
  add_library(talvenor_test_net STATIC ${CMAKE_CURRENT_LIST_DIR}/loopback.cpp)
  target_include_directories(talvenor_test_net PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(talvenor_test_net PUBLIC talvenor_web PkgConfig::SOUP PkgConfig::GLIB)
endif()

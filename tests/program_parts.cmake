# SPDX-License-Identifier: GPL-3.0-or-later
# The program puts its splash up before WebKit is bound: the program itself needs none of
# WebKit's libraries, the module it opens behind the splash does.
# Run by CTest: cmake -DREADELF=... -DPROGRAM=... -DMODULE=... -P program_parts.cmake
function(needed file out)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${file} failed")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" lines "${dynamic}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

needed(${PROGRAM} program)
needed(${MODULE} module)
if(program MATCHES "webkit|javascriptcore")
  message(FATAL_ERROR "the program needs WebKit before its splash:\n${program}")
endif()
if(NOT program MATCHES "libgtk-4")
  message(FATAL_ERROR "no libraries read from ${PROGRAM}:\n${program}")
endif()
if(NOT module MATCHES "libwebkitgtk-6.0")
  message(FATAL_ERROR "the module does not bring WebKit:\n${module}")
endif()

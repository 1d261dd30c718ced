# SPDX-License-Identifier: GPL-3.0-or-later
# Configures a copy of the source without node_modules/ and with an npm that fails, the
# JavaScript and the filter lists given as local files, and builds the resource bundle that
# carries them: the source builds without the npm registry.
# Run by CTest: cmake -DSOURCE_DIR=... -DNODE_MODULES=... -DOUT_DIR=... -DGENERATOR=...
#               -DCXX=... -DLAUNCHER=... -P offline_build.cmake
file(REMOVE_RECURSE ${OUT_DIR})
set(src ${OUT_DIR}/src)
set(cache ${OUT_DIR}/cache)
set(fake ${OUT_DIR}/fake-bin)

# The tree as a fresh clone has it: everything but node_modules/ and build folders.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  if(entry STREQUAL "node_modules" OR entry MATCHES "^build" OR entry STREQUAL ".git")
    continue()
  endif()
  file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${src})
endforeach()
if(EXISTS ${src}/node_modules)
  message(FATAL_ERROR "the copy has node_modules/")
endif()

# The local copies, as a distribution or a cache beside the source would hold them.
file(COPY ${NODE_MODULES}/@mozilla/readability/Readability.js DESTINATION ${cache})
file(COPY ${NODE_MODULES}/dompurify/dist/purify.js DESTINATION ${cache})
foreach(ruleset 224 2 3)
  file(COPY ${NODE_MODULES}/@adguard/dnr-rulesets/dist/filters/declarative/ruleset_${ruleset}
       DESTINATION ${cache}/declarative)
endforeach()

# An npm that leaves a mark when run, first on PATH.
file(WRITE ${OUT_DIR}/npm.in "#!/bin/sh\ntouch '${OUT_DIR}/npm-was-run'\nexit 1\n")
file(COPY ${OUT_DIR}/npm.in DESTINATION ${fake}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(RENAME ${fake}/npm.in ${fake}/npm)

set(env ${CMAKE_COMMAND} -E env "PATH=${fake}:$ENV{PATH}")
execute_process(
  COMMAND ${env} ${CMAKE_COMMAND} -S ${src} -B ${OUT_DIR}/build -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DTALVENOR_TESTS=OFF
          -DTALVENOR_BENCHMARKS=OFF -DTALVENOR_READABILITY_JS=${cache}/Readability.js
          -DTALVENOR_DOMPURIFY_JS=${cache}/purify.js -DTALVENOR_RULESETS_DIR=${cache}/declarative
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${output}")
endif()
execute_process(COMMAND ${env} ${CMAKE_COMMAND} --build ${OUT_DIR}/build --target talvenor_resources
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the resource bundle failed:\n${output}")
endif()
if(EXISTS ${OUT_DIR}/npm-was-run)
  message(FATAL_ERROR "npm was run although every file was given")
endif()
if(EXISTS ${src}/node_modules)
  message(FATAL_ERROR "the build made node_modules/ in the source")
endif()
# The bundle holds the given copies under the names the program looks up.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${cache}/purify.js
                        ${OUT_DIR}/build/generated/dompurify/purify.js RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "DOMPurify was not taken from the given file")
endif()
foreach(list chinese base-hosts tracking-hosts)
  if(NOT EXISTS ${OUT_DIR}/build/generated/filters/${list}.json)
    message(FATAL_ERROR "the filter list ${list} was not converted")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT_DIR})

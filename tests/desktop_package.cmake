# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb from the build tree and checks what it holds and what lintian says of it.
# Run by CTest: cmake -DBUILD_DIR=... -DAPP_ID=... -DMODULE_DIR=... -DOUT_DIR=...
#               -P desktop_package.cmake
find_program(DPKG_DEB dpkg-deb)
find_program(LINTIAN lintian)
if(NOT DPKG_DEB)
  message("SKIPPED: dpkg-deb is missing")
  return()
endif()
if(NOT LINTIAN)
  message("SKIPPED: lintian is missing")
  return()
endif()

file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${OUT_DIR}
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB packages ${OUT_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${OUT_DIR}, found: ${packages}")
endif()

execute_process(COMMAND ${DPKG_DEB} --contents ${packages} OUTPUT_VARIABLE contents
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
set(expected
    ./usr/bin/talvenor
    ./usr/${MODULE_DIR}/talvenor-main.so
    ./usr/share/applications/${APP_ID}.desktop
    ./usr/share/metainfo/${APP_ID}.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
    ./usr/share/man/man1/talvenor.1.gz
    ./usr/share/doc/talvenor/copyright
    ./usr/share/doc/talvenor/changelog.gz
    ./usr/share/doc/talvenor/talvenor.conf.example)
foreach(size 32 48 64 128 256)
  list(APPEND expected ./usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
set(missing)
foreach(path ${expected})
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the package lacks: ${missing}\ncontents:\n${contents}")
endif()

# The shared-library dependencies were worked out, not left empty, and a CJK font comes
# with the package, so the Chinese text is never a row of empty boxes.
execute_process(COMMAND ${DPKG_DEB} --field ${packages} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libwebkitgtk-6.0" OR NOT depends MATCHES "libgtkmm-4.0")
  message(FATAL_ERROR "Depends lacks the libraries the program links: ${depends}")
endif()
if(NOT depends MATCHES "fonts-noto-cjk \\| fonts-wqy-microhei \\| fonts-wqy-zenhei \\| fonts-arphic-uming")
  message(FATAL_ERROR "Depends lacks the CJK font alternatives: ${depends}")
endif()

# The man page has the sections a reader looks for.
execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${packages} OUTPUT_FILE ${OUT_DIR}/data.tar)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${OUT_DIR}/data.tar ./usr/share/man/man1/talvenor.1.gz
                WORKING_DIRECTORY ${OUT_DIR})
execute_process(COMMAND gzip -dc ${OUT_DIR}/usr/share/man/man1/talvenor.1.gz OUTPUT_VARIABLE man)
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" "SEE ALSO"
                COPYRIGHT)
  if(NOT man MATCHES "\n\\.SH \"?${section}\"?\n")
    message(FATAL_ERROR "the man page lacks its ${section} section:\n${man}")
  endif()
endforeach()

# The installed program finds the part it loads behind the splash: the check runs it (against
# a loopback port where nothing listens, so it reports failures, not a missing module).
execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${OUT_DIR}/root ${OUT_DIR}/home)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${OUT_DIR}/data.tar
                WORKING_DIRECTORY ${OUT_DIR}/root)
set(nowhere http://127.0.0.1:9)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY HOME=${OUT_DIR}/home
          XDG_CONFIG_HOME=${OUT_DIR}/home/config XDG_CACHE_HOME=${OUT_DIR}/home/cache
          TALVENOR_HOTLIST_BASE=${nowhere} TALVENOR_SOSHU_BASE=${nowhere}/
          TALVENOR_SODU_SEARCH_BASE=${nowhere} TALVENOR_SODU_CATALOGUE_LINK_PREFIX=${nowhere}/go/
          ${OUT_DIR}/root/usr/bin/talvenor --check
  RESULT_VARIABLE status OUTPUT_VARIABLE checked ERROR_VARIABLE said TIMEOUT 120)
if(NOT status EQUAL 1 OR NOT checked MATCHES "FAILED: 0 ok" OR said MATCHES "cannot load")
  message(FATAL_ERROR "the installed program's check (exit ${status}):\n${checked}\n${said}")
endif()

execute_process(COMMAND ${LINTIAN} --display-info --no-tag-display-limit ${packages}
                OUTPUT_VARIABLE report ERROR_VARIABLE ignored)
# Errors and warnings fail the package alike; hardening-* tags (information) fail it too.
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" errors "${report}")
string(REGEX MATCHALL "[^\n]*hardening-[^\n]*" hardening "${report}")
if(errors OR hardening)
  message(FATAL_ERROR "lintian reports:\n${report}")
endif()
message("package ${packages} holds ${count} .deb; lintian:\n${report}")

# SPDX-License-Identifier: GPL-3.0-or-later
# Everything a desktop and a package manager expect besides the program. Files are named
# after TALVENOR_APP_ID; the sources keep plain names so the id stays written down once.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)
set(TALVENOR_DESKTOP_DIR ${CMAKE_CURRENT_BINARY_DIR}/desktop)
set(TALVENOR_DESKTOP_ENTRY ${TALVENOR_DESKTOP_DIR}/${TALVENOR_APP_ID}.desktop)
set(TALVENOR_METAINFO ${TALVENOR_DESKTOP_DIR}/${TALVENOR_APP_ID}.metainfo.xml)
configure_file(data/talvenor.desktop.in ${TALVENOR_DESKTOP_ENTRY} @ONLY)
configure_file(data/talvenor.metainfo.xml.in ${TALVENOR_METAINFO} @ONLY)

install(TARGETS talvenor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS talvenor-main LIBRARY DESTINATION ${TALVENOR_MODULE_INSTALL_DIR})
install(FILES ${TALVENOR_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TALVENOR_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the scalable original, the small sizes the program also carries inside itself, and
# larger sizes rendered from the original (software centres want 64 px or more).
set(TALVENOR_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/data/icons/scalable/apps/talvenor.svg)
set(TALVENOR_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${TALVENOR_ICON_SVG} DESTINATION ${TALVENOR_ICON_DIR}/scalable/apps
        RENAME ${TALVENOR_APP_ID}.svg)
foreach(size 32 48)
  install(FILES data/icons/${size}x${size}/apps/talvenor.png
          DESTINATION ${TALVENOR_ICON_DIR}/${size}x${size}/apps RENAME ${TALVENOR_APP_ID}.png)
endforeach()
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(TALVENOR_RENDERED_ICONS)
  foreach(size 64 128 256)
    set(png ${TALVENOR_DESKTOP_DIR}/icons/${size}x${size}/${TALVENOR_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVENOR_DESKTOP_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TALVENOR_ICON_SVG}
      DEPENDS ${TALVENOR_ICON_SVG}
      VERBATIM)
    list(APPEND TALVENOR_RENDERED_ICONS ${png})
    install(FILES ${png} DESTINATION ${TALVENOR_ICON_DIR}/${size}x${size}/apps)
  endforeach()
  add_custom_target(talvenor_icons ALL DEPENDS ${TALVENOR_RENDERED_ICONS})
else()
  message(WARNING "rsvg-convert not found (librsvg2-bin): 64, 128 and 256 px icons not made")
endif()

# The man page, made from --help and --version, which need no display.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(TALVENOR_MAN ${TALVENOR_DESKTOP_DIR}/talvenor.1)
  add_custom_command(
    OUTPUT ${TALVENOR_MAN}.gz
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
            "--name=find the sites that carry a Chinese web novel and read it"
            --include=${CMAKE_CURRENT_SOURCE_DIR}/data/talvenor.h2m
            --output=${TALVENOR_MAN} $<TARGET_FILE:talvenor>
    COMMAND ${GZIP} -9nf ${TALVENOR_MAN}
    DEPENDS talvenor data/talvenor.h2m
    VERBATIM)
  add_custom_target(talvenor_man ALL DEPENDS ${TALVENOR_MAN}.gz)
  install(FILES ${TALVENOR_MAN}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: the man page is not made")
endif()

# Licence, copyright, changelog and the example settings file.
set(TALVENOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/talvenor)
add_custom_command(
  OUTPUT ${TALVENOR_DESKTOP_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALVENOR_DESKTOP_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/data/changelog
          ${TALVENOR_DESKTOP_DIR}/changelog
  COMMAND ${GZIP} -9nf ${TALVENOR_DESKTOP_DIR}/changelog
  DEPENDS data/changelog
  VERBATIM)
add_custom_target(talvenor_changelog ALL DEPENDS ${TALVENOR_DESKTOP_DIR}/changelog.gz)
install(FILES data/copyright ${TALVENOR_DESKTOP_DIR}/changelog.gz data/talvenor.conf.example
        DESTINATION ${TALVENOR_DOC_DIR})

# The Debian package: `cpack -G DEB` in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Talvenor developers")
set(CPACK_PACKAGE_CONTACT "Talvenor developers <talvenor@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the sites that carry a Chinese web novel and read it")
# CPack puts the summary first and indents each line of the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Talvenor is a desktop tool for readers of Chinese web novels. It searches two
book-search aggregators for a title, lists the web sites that carry the book,
and opens a site's catalogue of the book in its reading pane.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/talvenor/talvenor")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries come from dpkg-shlibdeps; a CJK font is what makes the text readable at all.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | fonts-arphic-uming")
# OpenCC's configurations, for the Traditional characters; without them that stays off.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libopencc-data")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Packages: on Linux a Debian package (the programs and their resource folder in one folder, the
# program and its two command-line tools on the PATH, a desktop entry with the icon in the icon
# theme, manual pages, the copyright file and changelog); on Windows a zip to unpack and run.
# `cpack` in the build folder makes them; scripts/package.sh makes both and checks the Debian one.
if(NOT VEXLO_BUILD_GUI)
  return()
endif()

set(VEXLO_PACKAGE_NAME vexlo-laser-tool)
if(WIN32)
  set(VEXLO_INSTALL_DIR .)
else()
  set(VEXLO_INSTALL_DIR lib/vexlotool)
endif()

install(TARGETS vexlotool vexlo-bounds vexlo-flash vexlo_ports RUNTIME DESTINATION ${VEXLO_INSTALL_DIR})
# The whole built resource folder, without a language or window choices left there by a run.
install(DIRECTORY ${VEXLO_RESOURCE_DIR}/ DESTINATION ${VEXLO_INSTALL_DIR}/resources
  PATTERN l.l EXCLUDE PATTERN choices.txt EXCLUDE)

if(WIN32)
  # The libraries linked into the programs travel with them: their copyright and licence texts as
  # the packages they were built from describe them, in licenses/ (the stub's are in resources).
  set(VEXLO_THIRD_PARTY_NOTICES
    "wxWidgets=libwxgtk3.2-dev" "libpng=libpng-dev" "zlib=libz-mingw-w64-dev"
    "mingw-w64-runtime=mingw-w64-x86-64-dev" "gcc-runtime=gcc-mingw-w64-base"
    "nlohmann-json=nlohmann-json3-dev")
  foreach(entry ${VEXLO_THIRD_PARTY_NOTICES})
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 component)
    list(GET entry 1 debian_package)
    set(notice /usr/share/doc/${debian_package}/copyright)
    if(EXISTS ${notice})
      install(FILES ${notice} DESTINATION licenses RENAME ${component}.txt)
    else()
      message(WARNING "No ${notice}: the zip will lack ${component}'s licence notice")
    endif()
  endforeach()
else()
  # The program's icon for the desktop's icon theme, 16 to 256 pixels.
  set(VEXLO_THEME_ICONS ${CMAKE_BINARY_DIR}/packaging/icons)
  add_custom_command(
    OUTPUT ${VEXLO_THEME_ICONS}/256x256/apps/vexlotool.png
    COMMAND bash ${PROJECT_SOURCE_DIR}/resources/generate_images.sh --theme-icons
      ${VEXLO_THEME_ICONS}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/generate_images.sh
    COMMENT "Drawing the icon theme's icons")
  # The changelog as Debian keeps it: compressed, without a time stamp.
  set(VEXLO_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${VEXLO_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${VEXLO_CHANGELOG}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the changelog")
  # The manual pages of the programs on the PATH, compressed likewise.
  set(VEXLO_MAN_PAGES)
  foreach(program vexlotool vexlo-flash vexlo-bounds)
    set(page ${CMAKE_BINARY_DIR}/packaging/man/${program}.1.gz)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1 > ${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${program}.1)
    list(APPEND VEXLO_MAN_PAGES ${page})
  endforeach()
  add_custom_target(vexlo_package_files ALL
    DEPENDS ${VEXLO_THEME_ICONS}/256x256/apps/vexlotool.png ${VEXLO_CHANGELOG} ${VEXLO_MAN_PAGES})

  install(FILES ${PROJECT_SOURCE_DIR}/packaging/vexlotool.desktop DESTINATION share/applications)
  install(DIRECTORY ${VEXLO_THEME_ICONS}/ DESTINATION share/icons/hicolor)
  set(VEXLO_DOC_DIR share/doc/${VEXLO_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VEXLO_CHANGELOG}
    DESTINATION ${VEXLO_DOC_DIR})
  install(FILES ${VEXLO_MAN_PAGES} DESTINATION share/man/man1)
  foreach(program vexlotool vexlo-flash vexlo-bounds)
    install(CODE "
      set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(MAKE_DIRECTORY \"\${bin}\")
      file(CREATE_LINK ../${VEXLO_INSTALL_DIR}/${program} \"\${bin}/${program}\" SYMBOLIC)")
  endforeach()
endif()

set(CPACK_PACKAGE_NAME ${VEXLO_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Vexlo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Toolbox for laser engravers with an ESP32 Grbl controller")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${VEXLO_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vexlo Laser Tool developers <dev@vexlo.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Clears what an older release may have left in the program's folder.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PACKAGE_DESCRIPTION [=[
Flashes firmware onto the controller's ESP32, annotates G-code files with
their bounds, gives the board a WiFi network and edits the controller's
numbered settings over USB serial.]=])
endif()
include(CPack)

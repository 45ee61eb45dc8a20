# Packages: on Linux a Debian package (the programs and their resource folder in one folder,
# vexlotool on the PATH, a desktop entry with the icon); on Windows a zip to unpack and run.
# `cpack` in the build folder makes them; scripts/package.sh makes both.
if(NOT VEXLO_BUILD_GUI)
  return()
endif()

set(VEXLO_PACKAGE_NAME vexlo-laser-tool)
if(WIN32)
  set(VEXLO_INSTALL_DIR .)
else()
  set(VEXLO_INSTALL_DIR lib/vexlotool)
endif()

install(TARGETS vexlotool vexlo-bounds vexlo-flash RUNTIME DESTINATION ${VEXLO_INSTALL_DIR})
# The whole built resource folder, without a language choice left there by a run.
install(DIRECTORY ${VEXLO_RESOURCE_DIR}/ DESTINATION ${VEXLO_INSTALL_DIR}/resources
  PATTERN l.l EXCLUDE)

if(NOT WIN32)
  # The icon for the desktop menu, taken from the program's own icon (its 48 x 48 image).
  find_program(VEXLO_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VEXLO_CONVERT convert REQUIRED)
  set(VEXLO_MENU_ICON ${CMAKE_BINARY_DIR}/packaging/vexlotool.png)
  add_custom_command(
    OUTPUT ${VEXLO_MENU_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${VEXLO_CONVERT} ${VEXLO_RESOURCE_DIR}/vexlotool.ico[0] ${VEXLO_MENU_ICON}
    DEPENDS vexlo_resources
    COMMENT "Making the desktop menu's icon")
  add_custom_target(vexlo_menu_icon ALL DEPENDS ${VEXLO_MENU_ICON})

  install(FILES ${PROJECT_SOURCE_DIR}/packaging/vexlotool.desktop DESTINATION share/applications)
  install(FILES ${VEXLO_MENU_ICON} DESTINATION share/icons/hicolor/48x48/apps)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK ../${VEXLO_INSTALL_DIR}/vexlotool \"\${bin}/vexlotool\" SYMBOLIC)")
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
  set(CPACK_PACKAGE_DESCRIPTION [=[
Flashes firmware onto the controller's ESP32, annotates G-code files with
their bounds, gives the board a WiFi network and edits the controller's
numbered settings over USB serial.]=])
endif()
include(CPack)

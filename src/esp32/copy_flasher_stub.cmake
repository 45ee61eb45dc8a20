# Copies the flasher stub into the resource folder once its SHA-256 is the pinned one.
#   cmake -DSOURCE=... -DDESTINATION=... -DEXPECTED_SHA256=... -P copy_flasher_stub.cmake
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL EXPECTED_SHA256)
  message(FATAL_ERROR "The flasher stub ${SOURCE} has SHA-256 ${actual}, "
    "not the pinned ${EXPECTED_SHA256}: it is not the file the project took from esptool-js")
endif()
configure_file("${SOURCE}" "${DESTINATION}" COPYONLY)
# Its provenance and licences travel with it.
get_filename_component(from "${SOURCE}" DIRECTORY)
get_filename_component(to "${DESTINATION}" DIRECTORY)
foreach(name README.md COPYING.GPL-2.0 LICENSE.esptool-js)
  configure_file("${from}/${name}" "${to}/${name}" COPYONLY)
endforeach()

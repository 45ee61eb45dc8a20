# The run-time resource folder beside the programs: generated images and icons, compiled
# message catalogs, the bundled documentation pages.
if(NOT VEXLO_BUILD_GUI)
  return()
endif()

find_program(VEXLO_MSGCAT msgcat REQUIRED)
find_program(VEXLO_MSGFMT msgfmt REQUIRED)

set(VEXLO_RESOURCE_SOURCES ${PROJECT_SOURCE_DIR}/resources)
# Each window picture at 1x (name.bmp) and 2x (name@2x.png).
set(images ${VEXLO_RESOURCE_DIR}/vexlotool.ico ${VEXLO_RESOURCE_DIR}/vexlotool_f.ico)
foreach(picture bg bg_big bg_f bg_wifi change change_en save save_en)
  list(APPEND images ${VEXLO_RESOURCE_DIR}/images/${picture}.bmp
    ${VEXLO_RESOURCE_DIR}/images/${picture}@2x.png)
endforeach()
add_custom_command(
  OUTPUT ${images}
  COMMAND bash ${VEXLO_RESOURCE_SOURCES}/generate_images.sh ${VEXLO_RESOURCE_DIR}
  DEPENDS ${VEXLO_RESOURCE_SOURCES}/generate_images.sh
  COMMENT "Drawing window backgrounds, buttons and icons")

# Each subsystem keeps its own catalog fragment (po/<subsystem>/<domain>.po); the fragments of a
# domain are merged and compiled to locale/en/LC_MESSAGES/<domain>.mo, where the catalog lookup
# for the English locale finds both domains.
set(catalogs)
foreach(domain en zh_CN)
  file(GLOB fragments CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*/${domain}.po)
  set(merged ${CMAKE_BINARY_DIR}/po/${domain}.po)
  set(compiled ${VEXLO_RESOURCE_DIR}/locale/en/LC_MESSAGES/${domain}.mo)
  add_custom_command(
    OUTPUT ${compiled} ${merged}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/po
      ${VEXLO_RESOURCE_DIR}/locale/en/LC_MESSAGES
    COMMAND ${VEXLO_MSGCAT} --use-first --to-code=UTF-8 -o ${merged} ${fragments}
    COMMAND ${VEXLO_MSGFMT} --check-format --check-domain -o ${compiled} ${merged}
    DEPENDS ${fragments}
    COMMENT "Compiling the ${domain} message catalog")
  list(APPEND catalogs ${compiled})
endforeach()

file(GLOB_RECURSE docs CONFIGURE_DEPENDS RELATIVE ${VEXLO_RESOURCE_SOURCES}/docs
  ${VEXLO_RESOURCE_SOURCES}/docs/*)
set(copied_docs)
foreach(doc ${docs})
  add_custom_command(
    OUTPUT ${VEXLO_RESOURCE_DIR}/docs/${doc}
    COMMAND ${CMAKE_COMMAND} -E copy ${VEXLO_RESOURCE_SOURCES}/docs/${doc}
      ${VEXLO_RESOURCE_DIR}/docs/${doc}
    DEPENDS ${VEXLO_RESOURCE_SOURCES}/docs/${doc})
  list(APPEND copied_docs ${VEXLO_RESOURCE_DIR}/docs/${doc})
endforeach()

add_custom_target(vexlo_resources ALL DEPENDS ${images} ${catalogs} ${copied_docs})

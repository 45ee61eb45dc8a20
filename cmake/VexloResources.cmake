# The run-time resource folder beside the programs: generated images and icons, compiled
# message catalogs, the bundled documentation pages.
set(VEXLO_RESOURCE_SOURCES ${PROJECT_SOURCE_DIR}/resources)
if(VEXLO_BUILD_GUI)
  add_custom_target(vexlo_resources ALL)
endif()

# cmake -DSOURCE_DIR=<src folder> -P check_layers.cmake: fails with one
# line per include against the layer order of layers.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake: give -DSOURCE_DIR=<the src folder>")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
orbitarium_layer_violations(${SOURCE_DIR} violations)
if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " text "${violations}")
  message(FATAL_ERROR "${count} against the layer order:\n  ${text}")
endif()

# cmake -DRULES=<rows file> -DSOURCE_DIR=<dir> [-DSTAMP=<file>] -P check_includes.cmake
# Fails, naming each one, when a file includes a header of a module its module may not
# include (cmake/QrLayers.cmake says how the rows read); touches STAMP when none does.
cmake_minimum_required(VERSION 3.25)
if(NOT RULES OR NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: RULES and SOURCE_DIR are needed")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QrLayers.cmake)
file(STRINGS "${RULES}" rows)
qr_layers_read(${rows})
qr_layers_faults(faults "${SOURCE_DIR}")
if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "${count} include(s) against the module layers (cmake/Layers.cmake):\n  ${shown}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()

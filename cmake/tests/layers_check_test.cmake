# cmake -DQR_CMAKE_DIR=<dir> -DWORK=<dir> -DGENERATOR=<name> -P layers_check_test.cmake
# Builds a copy of the three-module fixture: it must pass as it is (a module includes the
# modules below it, directly or through another, and modules without a row freely), then
# fail the build, naming the file, once a header of the lowest module includes the one above.
cmake_minimum_required(VERSION 3.25)
set(src ${WORK}/tree)
set(bin ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/layers/ DESTINATION ${src})

execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR} -DQR_CMAKE_DIR=${QR_CMAKE_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "the fixture did not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "the fixture's allowed includes failed the build:\n${out}")
endif()

file(WRITE ${src}/src/low/planted.h "#pragma once\n\n#include \"high/high.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT failed)
  message(FATAL_ERROR "the build passed with an upward include:\n${out}")
endif()
if(NOT out MATCHES "src/low/planted.h: low includes \"high/high.h\"")
  message(FATAL_ERROR "the build failed without naming the planted include:\n${out}")
endif()
if(out MATCHES "src/top/top.cpp")
  message(FATAL_ERROR "the check blamed an allowed include:\n${out}")
endif()
message(STATUS "the planted upward include failed the build:\n${out}")

# Helpers that keep each tree's CMakeLists short: sources are picked up by folder,
# so adding a module means adding its files, not editing the build.

# qr_library(<target> DIRS <dir>... [LINK <libs>...] [INCLUDE <dirs>...] [EXCLUDE <files>...])
# A static library of every .cpp under the given folders (recursively), but the EXCLUDE
# files (another library builds them). A library without sources yet is an INTERFACE
# target, so dependants link it all the same.
function(qr_library target)
  cmake_parse_arguments(A "" "" "DIRS;LINK;INCLUDE;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(f ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${A_INCLUDE})
    target_link_libraries(${target} PUBLIC ${A_LINK})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${A_INCLUDE})
    target_link_libraries(${target} INTERFACE ${A_LINK})
  endif()
endfunction()

# qr_layer_root(<var> <layer>)
# The include root of one platform layer: a folder in the build tree that holds only
# that layer (a link to src/<layer>), so "gdi/gdi.h" is found by what links qr_gdi and
# by nothing else. Sets <var> to the root.
function(qr_layer_root var layer)
  set(root ${CMAKE_BINARY_DIR}/layer-roots/${layer})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${layer})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  endif()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# qr_tests(<target> LABEL <label> DIRS <dir>... [EXCLUDE <dir>...] LINK <libs>...)
# One GoogleTest executable per library; every test case is registered with CTest
# under the library's label, so `ctest -L format` runs one library alone. EXCLUDE
# leaves out sub-folders that another test executable owns.
function(qr_tests target)
  cmake_parse_arguments(A "" "LABEL" "DIRS;EXCLUDE;LINK" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*_test.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(d ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${d}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    QR_CORPORA_DIR="${QR_CORPORA_DIR}" QR_TESTDATA_DIR="${QR_TESTDATA_DIR}")
  # The code under test keeps its tree's optimisation. The tests' own code (GoogleTest's
  # macros, fixtures, case tables) takes about 40 % less time to compile at -O1 than at -O3,
  # and a test spends its time in the libraries it calls.
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# qr_test_timeout(<target> <seconds> SUITES <suite>...)
# A hang in a loop-prone test should fail in seconds, not when CTest's default
# timeout ends. The cases of the named GoogleTest suites of <target>, known only once the
# executable is built, get TIMEOUT <seconds> (five times that in sanitizer and debug
# trees) from a file CTest reads after the discovered cases.
function(qr_test_timeout target seconds)
  cmake_parse_arguments(A "" "" "SUITES" ${ARGN})
  if(QR_SANITIZE OR QR_TSAN OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    math(EXPR seconds "${seconds} * 5")
  endif()
  list(JOIN A_SUITES "|" suites)
  string(MD5 key "${suites}")
  string(SUBSTRING ${key} 0 8 key)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_timeout_${key}.cmake)
  file(WRITE ${file}
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  if(t MATCHES \"^([^/]*/)?(${suites})\\\\.\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES TIMEOUT ${seconds})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# qr_gui_test(<name> LABEL <label> [NO_GLX] [DPI <n>] COMMAND <cmd>...)
# Runs a program under its own Xvfb server; NO_GLX starts the server without GLX
# so the renderer fallback is exercised for real; DPI sets Xft.dpi (144 = 150 %).
function(qr_gui_test name)
  cmake_parse_arguments(A "NO_GLX" "LABEL;DPI" "COMMAND" ${ARGN})
  set(flags)
  if(A_NO_GLX)
    set(flags --no-glx)
  endif()
  if(A_DPI)
    list(APPEND flags --dpi ${A_DPI})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb ${flags} -- ${A_COMMAND})
  # Room for a server start stalled by a loaded machine (with-xvfb waits up to 120 s for it):
  # only a real fault should end a window test.
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL};gui" TIMEOUT 300)
endfunction()

# qr_screenshot_test(<name> [NO_GLX] [DPI <n>] [ENV <var=value>...] ARGS <reader args>... CHECKS <checks>...)
# A scripted screenshot run of the reader under its own Xvfb, checked by screenshot_check
# (reader/tests/screenshot). Each case owns build/<tree>/screenshots/<name>/, written as @DIR@
# in ARGS and CHECKS: it is emptied first and holds the PNG (kept as a CI artefact), the
# run's output and its LOCALAPPDATA, so no run reads or writes the user's files.
function(qr_screenshot_test name)
  cmake_parse_arguments(A "NO_GLX" "DPI" "ENV;ARGS;CHECKS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/screenshots/${name})
  string(REPLACE "@DIR@" "${dir}" args "${A_ARGS}")
  string(REPLACE "@DIR@" "${dir}" checks "${A_CHECKS}")
  set(flags)
  if(A_NO_GLX)
    list(APPEND flags NO_GLX)
  endif()
  if(A_DPI)
    list(APPEND flags DPI ${A_DPI})
  endif()
  qr_gui_test(reader.screenshot.${name} LABEL reader ${flags}
    COMMAND $<TARGET_FILE:screenshot_check> --dir ${dir} ${checks} -- $<TARGET_FILE:quorvin-reader> ${args})
  # The run's own watchdog ends a stuck capture after 30 s; the rest is the server's start.
  set_tests_properties(reader.screenshot.${name} PROPERTIES TIMEOUT 180
    ENVIRONMENT "LOCALAPPDATA=${dir}/appdata;${A_ENV}")
endfunction()

# qr_forbid_links(<target> <pattern>...)
# Fails the configure step when <target> reaches, directly or through its
# dependencies, a library whose name matches a pattern. Keeps layering rules
# (the converter links no GUI or font library) from eroding unnoticed.
function(qr_forbid_links target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    foreach(p ${ARGN})
      if(t MATCHES "${p}")
        message(FATAL_ERROR "${target} must not link ${t}")
      endif()
    endforeach()
    if(TARGET ${t})
      get_target_property(kind ${t} TYPE)
      get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(APPEND queue ${libs})
      endif()
      if(NOT kind STREQUAL "INTERFACE_LIBRARY")
        get_target_property(libs ${t} LINK_LIBRARIES)
        if(libs)
          list(APPEND queue ${libs})
        endif()
      endif()
    endif()
  endwhile()
endfunction()

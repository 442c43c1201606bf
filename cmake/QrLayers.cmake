# The module layers, read from a table of rows "<folder> <modules it may include>..." (the
# folder relative to the source tree, named after its module). A module may include the
# modules of its row and, through them, theirs; includes of modules without a row are not
# checked here. Used at configure time (include roots) and by check_includes.cmake.

# qr_layers_read(<rows>...)
# Sets, in the caller's scope, QR_LAYER_MODULES and for each module M: QR_LAYER_FOLDER_<M>
# and QR_LAYER_REACH_<M>, every module M may include. Fails on a module named twice and on a
# cycle in the rows.
macro(qr_layers_read)
  set(QR_LAYER_MODULES)
  foreach(_row ${ARGN})
    string(STRIP "${_row}" _row)
    if(_row STREQUAL "" OR _row MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" _fields "${_row}")
    list(POP_FRONT _fields _folder)
    get_filename_component(_module "${_folder}" NAME)
    if(_module IN_LIST QR_LAYER_MODULES)
      message(FATAL_ERROR "module layers: ${_module} has two rows")
    endif()
    list(APPEND QR_LAYER_MODULES ${_module})
    set(QR_LAYER_FOLDER_${_module} "${_folder}")
    set(_direct_${_module} ${_fields})
  endforeach()
  foreach(_module IN LISTS QR_LAYER_MODULES)
    set(_reach)
    set(_queue ${_direct_${_module}})
    while(_queue)
      list(POP_FRONT _queue _m)
      if(_m STREQUAL _module)
        message(FATAL_ERROR "module layers: the rows let ${_module} include itself")
      endif()
      if(_m IN_LIST _reach)
        continue()
      endif()
      list(APPEND _reach ${_m})
      if(DEFINED _direct_${_m})
        list(APPEND _queue ${_direct_${_m}})
      endif()
    endwhile()
    set(QR_LAYER_REACH_${_module} ${_reach})
  endforeach()
endmacro()

# qr_layers_faults(<var> <source dir>)
# After qr_layers_read: sets <var> to one line per include of a module its file's module may
# not include ("<file>: <module> includes "<header>" ...").
function(qr_layers_faults var source_dir)
  set(faults)
  foreach(module IN LISTS QR_LAYER_MODULES)
    set(folder "${source_dir}/${QR_LAYER_FOLDER_${module}}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${folder}/*.h" "${folder}/*.cpp" "${folder}/*.inc")
    list(SORT files)
    string(REPLACE ";" " " allowed "${QR_LAYER_REACH_${module}}")
    if(allowed STREQUAL "")
      set(allowed "no module of the table")
    endif()
    foreach(file IN LISTS files)
      file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        string(REGEX REPLACE "/.*" "" included "${header}")
        if(included STREQUAL module OR NOT included IN_LIST QR_LAYER_MODULES OR
           included IN_LIST QR_LAYER_REACH_${module})
          continue()
        endif()
        file(RELATIVE_PATH shown "${source_dir}" "${file}")
        list(APPEND faults "${shown}: ${module} includes \"${header}\" (it may include: ${allowed})")
      endforeach()
    endforeach()
  endforeach()
  set(${var} "${faults}" PARENT_SCOPE)
endfunction()

# qr_layers_check(<rows variable>)
# Writes the rows to the build tree and adds qr_layers_check, built with everything: it fails
# the build on an include against the rows, and runs again when a source of a module changes
# or a file is added.
function(qr_layers_check rows_var)
  set(rules ${CMAKE_BINARY_DIR}/layers/rows.txt)
  string(REPLACE ";" "\n" text "${${rows_var}}")
  file(CONFIGURE OUTPUT ${rules} CONTENT "${text}\n")
  qr_layers_read(${${rows_var}})
  set(sources)
  foreach(module IN LISTS QR_LAYER_MODULES)
    set(folder "${CMAKE_SOURCE_DIR}/${QR_LAYER_FOLDER_${module}}")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*.h" "${folder}/*.cpp" "${folder}/*.inc")
    list(APPEND sources ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers/checked.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp}
            -P ${QR_LAYERS_SCRIPT}
    DEPENDS ${rules} ${sources} ${QR_LAYERS_SCRIPT} ${QR_LAYERS_MODULE}
    COMMENT "Checking the includes against the module layers")
  add_custom_target(qr_layers_check ALL DEPENDS ${stamp})
endfunction()

# qr_module_root(<var> <name> <module>...)
# An include root that holds only the given modules (links to their folders), so code built
# with it finds no header of another module of the table. Sets <var> to the root.
function(qr_module_root var name)
  set(root ${CMAKE_BINARY_DIR}/module-roots/${name})
  file(MAKE_DIRECTORY ${root})
  # A module the rows no longer let it reach leaves the root too.
  file(GLOB present RELATIVE ${root} ${root}/*)
  foreach(module IN LISTS present)
    if(NOT module IN_LIST ARGN)
      file(REMOVE ${root}/${module})
    endif()
  endforeach()
  foreach(module ${ARGN})
    if(NOT DEFINED QR_LAYER_FOLDER_${module})
      message(FATAL_ERROR "module layers: ${module} has no row")
    endif()
    if(NOT IS_SYMLINK ${root}/${module})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${QR_LAYER_FOLDER_${module}} ${root}/${module} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# qr_module_root_of(<var> <module> [WITHIN <folder>])
# The include root of <module> (a qr_module_root named after it): the module and every module
# its row lets it include, only those under <folder> when given. Sets <var> to the root.
function(qr_module_root_of var module)
  cmake_parse_arguments(A "" "WITHIN" "" ${ARGN})
  set(modules ${module})
  foreach(m IN LISTS QR_LAYER_REACH_${module})
    if(NOT A_WITHIN OR QR_LAYER_FOLDER_${m} MATCHES "^${A_WITHIN}/")
      list(APPEND modules ${m})
    endif()
  endforeach()
  qr_module_root(root ${module} ${modules})
  set(${var} ${root} PARENT_SCOPE)
endfunction()

set(QR_LAYERS_MODULE ${CMAKE_CURRENT_LIST_FILE})
set(QR_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

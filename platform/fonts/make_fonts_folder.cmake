# Builds the Windows fonts folder: one symbolic link per Windows file name of substitutes.tsv (rows marked "on"),
# pointing at the Debian font that fontconfig (or fc-scan, for a folder fontconfig does not index) finds under the
# row's Linux family and style. A substitute that is not installed gets no link, so the reader reports that face
# as missing instead of drawing something else under its name.
#
#   cmake -DTSV=<substitutes.tsv> -DOUT=<folder> [-DSTAMP=<file>] -P make_fonts_folder.cmake

cmake_policy(VERSION 3.25)

if(NOT TSV OR NOT OUT)
  message(FATAL_ERROR "make_fonts_folder: TSV and OUT are required")
endif()

find_program(FC_LIST fc-list)
find_program(FC_SCAN fc-scan)
if(NOT FC_LIST)
  message(WARNING "make_fonts_folder: fc-list not found, the fonts folder stays empty")
endif()

set(fmt "%{family[0]}\t%{style[0]}\t%{fontformat}\t%{file}\n")

# Every font fontconfig knows, once; "family<TAB>style<TAB>format<TAB>file" per line.
set(known "")
if(FC_LIST)
  execute_process(COMMAND ${FC_LIST} --format "${fmt}" OUTPUT_VARIABLE known RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(known "")
  endif()
endif()

# Finds the file of family/style among the listing; only sfnt formats, which the reader's file check accepts.
function(find_font listing family style out)
  # CMake lists split on ";" and keep "[...]" together: lines holding either are dropped (no link is safer than
  # a wrong one).
  string(REGEX REPLACE "[^\n]*[][;][^\n]*" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  list(SORT lines)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" ";" f "${line}")
    list(LENGTH f n)
    if(NOT n EQUAL 4)
      continue()
    endif()
    list(GET f 0 fam)
    list(GET f 1 sty)
    list(GET f 2 format)
    list(GET f 3 file)
    if(fam STREQUAL family AND sty STREQUAL style AND (format STREQUAL "TrueType" OR format STREQUAL "CFF"))
      set(${out} "${file}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${OUT}")
# A reader may start while the folder is made again (a build after fc-cache ran): each link is
# replaced by a rename, never removed first, so a face is never missing for a moment.
file(GLOB old LIST_DIRECTORIES false "${OUT}/*")
set(made "")

file(STRINGS "${TSV}" rows ENCODING UTF-8)
set(linked 0)
set(missing "")
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" c "${row}")
  list(LENGTH c n)
  if(NOT n EQUAL 13)
    message(FATAL_ERROR "make_fonts_folder: ${TSV}: a row needs 13 fields: ${row}")
  endif()
  list(GET c 11 state)
  if(NOT state STREQUAL "on")
    continue()
  endif()
  list(GET c 5 linux_family)
  list(GET c 12 extra_dir)
  set(listing "${known}")
  if(NOT extra_dir STREQUAL "-" AND FC_SCAN AND IS_DIRECTORY "${extra_dir}")
    execute_process(COMMAND ${FC_SCAN} --format "${fmt}" "${extra_dir}" OUTPUT_VARIABLE scanned ERROR_QUIET)
    string(APPEND listing "\n${scanned}")
  endif()
  foreach(i RANGE 1 4)
    list(GET c ${i} win_file)
    math(EXPR si "${i} + 5")
    list(GET c ${si} style)
    if(win_file STREQUAL "-" OR style STREQUAL "-")
      continue()
    endif()
    find_font("${listing}" "${linux_family}" "${style}" target)
    if(target)
      file(REMOVE "${OUT}/.${win_file}.new")
      file(CREATE_LINK "${target}" "${OUT}/.${win_file}.new" SYMBOLIC)
      file(RENAME "${OUT}/.${win_file}.new" "${OUT}/${win_file}")
      list(APPEND made "${OUT}/${win_file}")
      math(EXPR linked "${linked} + 1")
    else()
      list(APPEND missing "${win_file} (${linux_family} ${style})")
    endif()
  endforeach()
endforeach()

# Links of an earlier run that this one did not make again go, so a row turned off or a font
# removed leaves no stale link behind.
foreach(p IN LISTS old)
  if(IS_SYMLINK "${p}" AND NOT p IN_LIST made)
    file(REMOVE "${p}")
  endif()
endforeach()

if(missing)
  list(JOIN missing ", " m)
  message(STATUS "fonts folder: ${linked} links; not installed: ${m}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "${linked}\n")
endif()

# Builds the layering probes (see CMakeLists.txt) in one keep-going build
# and judges each by whether its object was made: a probe of a header of a
# library that the probing library links must compile; any other must fail,
# and for want of that header, not for some other error. Then no file of a
# library may include, by a path from its own folder, a header not its own.
# Inputs (-D): BUILD_DIR, GENERATOR, PROBES (probes.cmake, which sets
# LAYERING_ROWS "library|other library|header|seen or hidden",
# LAYERING_TARGETS, and per library LAYERING_OBJECTS_<library>, its own
# headers LAYERING_OWN_<library> and its files LAYERING_FILES_<library>).
cmake_minimum_required(VERSION 3.25)
include(${PROBES})

function(regex_quote text out)
  string(REGEX REPLACE "([][.*+?^$()|\\\\])" "\\\\\\1" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# The object a probe makes, into `out`.
function(probe_object lib other out)
  foreach(o IN LISTS LAYERING_OBJECTS_${lib})
    string(FIND "${o}" "/probes/${lib}/${other}.cpp." at)
    if(at GREATER -1)
      set(${out} ${o} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "layering: no object for the probe of ${other} in ${lib}")
endfunction()

# A probe's own build output, for a report.
function(probe_output lib other out)
  if(GENERATOR MATCHES "Ninja")
    probe_object(${lib} ${other} obj)
    file(RELATIVE_PATH obj ${BUILD_DIR} ${obj})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${obj}
                    OUTPUT_VARIABLE text ERROR_VARIABLE text)
  else()
    set(text "${all_output}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Every probe is built afresh: its object is there only if it compiled now.
foreach(t IN LISTS LAYERING_TARGETS)
  string(REGEX REPLACE "^layering_" "" lib ${t})
  file(REMOVE ${LAYERING_OBJECTS_${lib}})
endforeach()
if(GENERATOR MATCHES "Ninja")
  set(keep_going -k 0)
else()
  set(keep_going -k)
endif()
# The compilers' own wording of a missing header is matched below.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                        ${CMAKE_COMMAND} --build ${BUILD_DIR} -j 2 --target ${LAYERING_TARGETS}
                        -- ${keep_going}
                OUTPUT_VARIABLE all_output ERROR_VARIABLE all_output)

set(failures 0)
set(libs "")
foreach(row IN LISTS LAYERING_ROWS)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 lib)
  list(GET row 1 other)
  list(GET row 2 header)
  list(GET row 3 expect)
  if(NOT lib IN_LIST libs)
    list(APPEND libs ${lib})
    set(seen_${lib} "")
    set(hidden_${lib} 0)
  endif()
  probe_object(${lib} ${other} obj)
  if(EXISTS ${obj})
    if(expect STREQUAL "seen")
      list(APPEND seen_${lib} ${other})
    else()
      message(SEND_ERROR "${lib} can include ${header} of ${other}, which it does not link")
      math(EXPR failures "${failures} + 1")
    endif()
    continue()
  endif()
  if(expect STREQUAL "seen")
    probe_output(${lib} ${other} text)
    message(SEND_ERROR "${lib} cannot include ${header} of ${other}, which it links:\n${text}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  # GCC and clang word the missing header differently.
  regex_quote("probes/${lib}/${other}.cpp" src)
  regex_quote("${header}" hdr)
  if(all_output MATCHES "${src}:1:[0-9]+: fatal error: (${hdr}: No such file|'${hdr}' file not found)")
    math(EXPR hidden_${lib} "${hidden_${lib}} + 1")
  else()
    probe_output(${lib} ${other} text)
    # Found, since the error is another: the header is within reach.
    message(SEND_ERROR "${lib} reaches ${header} of ${other}, which it does not link (found, then failed to build):\n${text}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Includes that resolve next to the including file: allowed only for the
# library's own headers.
foreach(lib IN LISTS libs)
  foreach(f IN LISTS LAYERING_FILES_${lib})
    get_filename_component(dir ${f} DIRECTORY)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      if(EXISTS ${dir}/${name})
        get_filename_component(beside ${dir}/${name} ABSOLUTE)
        if(NOT beside IN_LIST LAYERING_OWN_${lib})
          message(SEND_ERROR "${lib}: ${f} includes \"${name}\", which is beside it and not its library's")
          math(EXPR failures "${failures} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(lib IN LISTS libs)
  list(JOIN seen_${lib} " " seen)
  if(seen STREQUAL "")
    set(seen "no library")
  endif()
  message(STATUS "${lib}: sees ${seen}; ${hidden_${lib}} other libraries out of reach")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "layering: ${failures} wrong")
endif()

# Builds the layering probes (see CMakeLists.txt): each library's own probe
# must build, its upward probe must fail for want of the header.
# Inputs (-D): BUILD_DIR, PROBES ("library|header above" entries).
set(failures 0)
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" probe "${probe}")
  list(GET probe 0 lib)
  list(GET probe 1 above)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_${lib}_own
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${lib}: its own headers do not build:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_${lib}_above
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(SEND_ERROR "${lib}: sees ${above}, a header of a package above it")
    math(EXPR failures "${failures} + 1")
  elseif(NOT out MATCHES "${above}: No such file")
    message(SEND_ERROR "${lib}: the upward probe failed for another reason:\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${lib}: ${above} is out of reach")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "layering: ${failures} probe(s) wrong")
endif()

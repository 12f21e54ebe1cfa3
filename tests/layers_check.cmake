# The include check that keeps the layers pointing one way, run on a scratch folder "low" that
# may include itself and "platform": each case is one file and the fault the check must name,
# or nothing when the file keeps to the order.
set(root ${BUILD_DIR}/layers-check)
set(stamp ${root}/low.layers_checked)

set(cases own_and_below up spaced no_folder parent)
string(CONCAT own_and_below_text "#include \"low/a.h\"\n#include \"platform/platform.h\"\n"
                              "#include <vector>\n// #include \"high/x.h\"\n")
set(own_and_below_fault "")
set(up_text "#include \"low/a.h\"\n#include \"high/x.h\"\n")
set(up_fault "low/b.cpp: \"high/x.h\" is not below low")
set(spaced_text "  #  include   \"high/x.h\"\n")
set(spaced_fault "low/b.cpp: \"high/x.h\" is not below low")
set(no_folder_text "#include \"x.h\"\n")
set(no_folder_fault "low/b.cpp: \"x.h\" names no folder")
set(parent_text "#include \"../high/x.h\"\n")
set(parent_fault "low/b.cpp: \"../high/x.h\" is not below low")

foreach(case IN LISTS cases)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/low/a.h "#pragma once\n")
  file(WRITE ${root}/low/b.cpp "${${case}_text}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DFOLDER=low -DALLOWED=low,platform -DSTAMP=${stamp}
            -P ${SOURCE_DIR}/src/check_layers.cmake
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  set(fault "${${case}_fault}")
  if(fault STREQUAL "")
    if(NOT result EQUAL 0 OR NOT EXISTS ${stamp})
      message(FATAL_ERROR "${case}: refused a file that keeps to the order:\n${err}")
    endif()
  else()
    string(FIND "${err}" "${fault}" at)
    if(result EQUAL 0 OR at EQUAL -1 OR EXISTS ${stamp})
      message(FATAL_ERROR
              "${case}: expected a refusal naming\n  ${fault}\ngot status ${result}:\n${err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${root})

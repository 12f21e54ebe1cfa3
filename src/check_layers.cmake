# Checks the project includes of one folder against the layer order: every `#include "DIR/..."`
# in ROOT/FOLDER/ must name a folder in ALLOWED (comma-separated: the folder itself and the
# layers below it). Touches STAMP when all do; stops with every offending include otherwise.
# Run as: cmake -DROOT=src -DFOLDER=control -DALLOWED=control,archive,run,platform -DSTAMP=FILE
#         -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
string(REPLACE ";" ", " allowed_text "${allowed}")
file(GLOB files ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.cpp)
set(include_line "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
set(faults "")
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  file(STRINGS ${file} lines REGEX "${include_line}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${include_line}" ignored "${line}")
    set(header "${CMAKE_MATCH_1}")
    string(FIND "${header}" "/" slash)
    if(slash LESS 1)
      string(APPEND faults "\n  ${FOLDER}/${name}: \"${header}\" names no folder")
      continue()
    endif()
    string(SUBSTRING "${header}" 0 ${slash} root)
    if(NOT root IN_LIST allowed)
      string(APPEND faults "\n  ${FOLDER}/${name}: \"${header}\" is not below ${FOLDER}")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes that break the layer order "
                      "(${FOLDER} may include only ${allowed_text}):${faults}")
endif()
file(TOUCH ${STAMP})

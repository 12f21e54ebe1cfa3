# Renders the manual page PAGE with man(1) and with groff's every warning on, and fails when
# either says anything on its error stream. Skips when neither tool is installed.
find_program(MAN_PROGRAM man)
find_program(GROFF_PROGRAM groff)
if(NOT MAN_PROGRAM AND NOT GROFF_PROGRAM)
  message("no man nor groff: ${PAGE} not rendered")
  return()
endif()

function(render_quietly)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat ${ARGN}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command}: status ${result}\n${errors}")
  endif()
endfunction()

if(MAN_PROGRAM)
  render_quietly(${MAN_PROGRAM} --warnings -l ${PAGE})
endif()
if(GROFF_PROGRAM)
  render_quietly(${GROFF_PROGRAM} -ww -z -man ${PAGE})
endif()

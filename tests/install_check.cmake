# Installs the build into a scratch prefix and checks that the programs and vorsa.cfg land
# together in one bin/ folder.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(name vorsa vorsa.cfg LHA.exe VDP.exe)
  if(NOT EXISTS ${prefix}/bin/${name})
    message(FATAL_ERROR "${name} is not in ${prefix}/bin")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})

# Where `cmake --install` and the Debian package put things. vorsa reads vorsa.cfg beside its
# own real file, so the programs and vorsa.cfg share a folder of their own (a configuration file
# has no place in bin/), and bin/ holds relative links to the programs.
include(GNUInstallDirs)
set(VORSA_PROGRAM_DIR lib/vorsa)

install(TARGETS vorsa lha_exe vdp_exe RUNTIME DESTINATION ${VORSA_PROGRAM_DIR})
install(FILES ${CMAKE_BINARY_DIR}/bin/vorsa.cfg DESTINATION ${VORSA_PROGRAM_DIR})

file(RELATIVE_PATH links_to_programs /${CMAKE_INSTALL_BINDIR} /${VORSA_PROGRAM_DIR})
set(link_dir ${CMAKE_BINARY_DIR}/bin-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(program vorsa LHA.exe VDP.exe)
  file(CREATE_LINK ${links_to_programs}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/docs/vdp-format.md ${PROJECT_SOURCE_DIR}/docs/vdp-delta-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in a build configured with the prefix /usr, as
# scripts/package does. The library dependencies are read from the programs by dpkg-shlibdeps
# (dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorsa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vorsa developers <vorsa@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "difference files that update DOS software releases")
# The long description as dpkg shows it, one string per line, "" for an empty line.
set(description
    "vorsa compares two releases of a DOS program, given as LZH archives or"
    "directories of DOS-named files, and writes a difference file that carries"
    "only what changed, a short document that describes the update, and the"
    "control file that describes the release for the next update."
    ""
    "It comes with LHA.exe, an LZH extractor on liblhasa, and VDP.exe, which"
    "builds, lists, tests and applies the difference files, all or nothing.")
list(JOIN description "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# The Debian package of KOBRI, built by CPack's DEB generator (make deb):
# both programs and everything `cmake --install` puts under share, the
# README, the copyright file and the changelog in /usr/share/doc/kobri.
# Its dependencies come from dpkg-shlibdeps: the C library of the
# dynamically linked kobri-shell (and of kobri, when it is not static).

set(KOBRI_DOC_DIR share/doc/kobri)
option(KOBRI_DEBIAN_PACKAGE "Install what only the Debian package holds (lintian overrides)" OFF)
if(KOBRI_DEBIAN_PACKAGE)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
    DESTINATION share/lintian/overrides RENAME kobri)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
  DESTINATION ${KOBRI_DOC_DIR})

# Debian's policy wants the changelog compressed with gzip -9n: no name or
# time stamp inside, so the same source gives the same package.
find_program(KOBRI_GZIP gzip)
if(KOBRI_GZIP)
  set(KOBRI_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${KOBRI_CHANGELOG_GZ}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${KOBRI_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${KOBRI_CHANGELOG_GZ}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
    COMMENT "Compressing the package changelog")
  add_custom_target(kobri_changelog ALL DEPENDS ${KOBRI_CHANGELOG_GZ})
  # Built with the programs, so that `cmake --install` works after any build
  # that made them (make run and make programs build these two targets alone).
  add_dependencies(kobri kobri_changelog)
  install(FILES ${KOBRI_CHANGELOG_GZ} DESTINATION ${KOBRI_DOC_DIR})
endif()

if(PROJECT_VERSION)
  set(KOBRI_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(KOBRI_PACKAGE_VERSION 0.96)
endif()
set(KOBRI_PACKAGE_MAINTAINER "KOBRI developers <kobri@example.org>" CACHE STRING
  "The maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kobri)
set(CPACK_PACKAGE_VERSION ${KOBRI_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${KOBRI_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen menu launcher for the terminal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KOBRI draws a menu of up to 40 entries, described in a text file in UTF-8
or Shift-JIS (KOBRI.DAT), on an 80-column terminal. An entry is chosen with
the cursor keys or by its number, its parameter lines are edited in place,
and its commands are handed to the command interpreter through a batch file
whose last line brings the menu back. kobri-shell is that command
interpreter. kobri --check reports the problems of menu files with their
line numbers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KOBRI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# kobri-shell is linked dynamically in every build (it asks the host's
# account lookups), so the C library it needs is always a dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

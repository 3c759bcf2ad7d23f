# A Debian package of the installed files: cpack -G DEB in the build folder. lintian finds no
# error in it: the programs are stripped, the man pages compressed, and the package documents
# carry a copyright file and a changelog.
set(LUMITOR_MAINTAINER "Lumitor Maintainers <maintainers@lumitor.example.org>" CACHE STRING
  "Who answers for the package: a name and a mail address on a real mail host")
set(CPACK_PACKAGE_NAME lumitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMITOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly upload and download statistics for a DOS BBS")
# Lines of at most 80 columns, as the package's control file shows them.
set(CPACK_PACKAGE_DESCRIPTION "lumitor ranks the week's best uploaders and downloaders of a DOS
bulletin-board system run on Linux, publishes bulletins and a message, and
resets the week. lumitor-settings installs it into a BBS folder and changes its
settings; picshow shows a picture carried in its own executable.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each version: the package is VERSION-1, and its changelog is Debian's own.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
# The C and C++ runtimes, and the SDL2 libraries that picshow and picattach link; with
# dpkg-shlibdeps there, the versions come from the libraries the programs were linked against.
find_program(LUMITOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMITOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(LUMITOR_DEB_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0")
  if(LUMITOR_BUILD_PICSHOW)
    string(APPEND LUMITOR_DEB_DEPENDS ", libsdl2-2.0-0, libsdl2-image-2.0-0, libimagequant0")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${LUMITOR_DEB_DEPENDS})
endif()

# The package documents: the machine-readable copyright file, and the changelog, whose entry
# takes the version from project() and is compressed as the man pages are.
set(LUMITOR_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${LUMITOR_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${LUMITOR_CHANGELOG}.Debian.gz
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${LUMITOR_CHANGELOG} ${LUMITOR_CHANGELOG}.Debian.gz
  DEPENDS ${LUMITOR_CHANGELOG} VERBATIM)
add_custom_target(lumitor_changelog ALL DEPENDS ${LUMITOR_CHANGELOG}.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${LUMITOR_CHANGELOG}.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)

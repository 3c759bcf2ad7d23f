# Two Debian packages of the installed files, "cpack -G DEB" in the build folder: lumitor (lumitor,
# lumitor-settings, lumitor-view, the systemd units and the man pages), which a headless server
# takes without SDL or X, and picshow (picshow, picattach). lintian finds neither an error nor a
# warning in either: the programs are stripped, the man pages compressed, and each package's
# documents carry the copyright file and the changelog.
#
# Two builds of the same source in different folders at different times give the same bytes: the
# compiler records no build folder (-ffile-prefix-map in CMakeLists.txt), the linker's build id is
# a hash of the output, every gzip is made without a name or a time stamp, and cpack stamps every
# file of the archives with SOURCE_DATE_EPOCH, which is the changelog entry's date unless the
# environment of cmake sets another.
set(LUMITOR_MAINTAINER "Lumitor Maintainers <maintainers@lumitor.example.org>" CACHE STRING
  "Who answers for the package: a name and a mail address on a real mail host")
set(CPACK_PACKAGE_NAME lumitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LUMITOR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lumitor)
if(LUMITOR_BUILD_PICSHOW)
  list(APPEND CPACK_COMPONENTS_ALL picshow)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each version: the package is VERSION-1, and its changelog is Debian's own.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_LUMITOR_PACKAGE_NAME lumitor)
set(CPACK_DEBIAN_PICSHOW_PACKAGE_NAME picshow)
set(CPACK_DEBIAN_PICSHOW_PACKAGE_SECTION graphics)
# The descriptions' lines are of at most 80 columns, as the control file shows them; the first
# line is the summary.
set(CPACK_DEBIAN_LUMITOR_DESCRIPTION "weekly upload and download statistics for a DOS BBS
lumitor ranks the week's best uploaders and downloaders of a DOS
bulletin-board system run on Linux, publishes bulletins and a message, and
resets the week. lumitor-settings installs it into a BBS folder and changes its
settings, lumitor-view shows what it published, and the systemd units run it
for a board every week.")
set(CPACK_DEBIAN_PICSHOW_DESCRIPTION "shows a picture carried in its own executable
picshow shows the 320 x 200, 256-colour picture carried at the end of its own
executable, in a window or on a terminal, and waits for a key. picattach puts
a picture of any common format behind a picshow.")
# The C and C++ runtimes, SQLite, and for picshow alone the SDL2 libraries, Xlib and libimagequant; with
# dpkg-shlibdeps there, the versions come from the libraries the programs were linked against.
find_program(LUMITOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMITOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_LUMITOR_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0")
  set(CPACK_DEBIAN_PICSHOW_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libsdl2-2.0-0, libsdl2-image-2.0-0, libimagequant0, libx11-6")
endif()

# The time of every file in the packages: the changelog entry's date.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LUMITOR_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in LUMITOR_CHANGELOG_DATE REGEX "^ -- ")
  string(REGEX REPLACE "^ -- .*  ([A-Z][a-z][a-z], )" "\\1" LUMITOR_CHANGELOG_DATE "${LUMITOR_CHANGELOG_DATE}")
  execute_process(COMMAND date -u -d "${LUMITOR_CHANGELOG_DATE}" +%s
    OUTPUT_VARIABLE LUMITOR_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
# cpack reads SOURCE_DATE_EPOCH from its environment: its project config file sets it there.
set(LUMITOR_CPACK_CONFIG ${CMAKE_BINARY_DIR}/packaging/cpack_project.cmake)
file(WRITE ${LUMITOR_CPACK_CONFIG} "set(ENV{SOURCE_DATE_EPOCH} ${LUMITOR_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${LUMITOR_CPACK_CONFIG})
# cpack gives the members of the .deb's outer archive the modes of the files it wrote them from.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake)

# The package documents of each package: the machine-readable copyright file, and the changelog,
# whose entry takes the version from project() and is compressed as the man pages are.
set(LUMITOR_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${LUMITOR_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${LUMITOR_CHANGELOG}.Debian.gz
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${LUMITOR_CHANGELOG} ${LUMITOR_CHANGELOG}.Debian.gz
  DEPENDS ${LUMITOR_CHANGELOG} VERBATIM)
add_custom_target(lumitor_changelog ALL DEPENDS ${LUMITOR_CHANGELOG}.Debian.gz)
foreach(component ${CPACK_COMPONENTS_ALL})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${LUMITOR_CHANGELOG}.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides RENAME ${component}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()
include(CPack)

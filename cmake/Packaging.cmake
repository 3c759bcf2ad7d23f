# A Debian package of the installed files: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME lumitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "lumitor maintainers <lumitor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly upload and download statistics for a DOS BBS")
set(CPACK_PACKAGE_DESCRIPTION "lumitor ranks the week's best uploaders and downloaders of a DOS \
bulletin-board system run on Linux, publishes bulletins and a message, and resets the week. \
lumitor-settings installs it into a BBS folder and changes its settings; picshow shows a picture \
carried in its own executable.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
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
include(CPack)

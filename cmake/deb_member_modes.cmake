# A cpack post-build script: the members of each .deb's ar archive get the mode that dpkg-deb gives
# them, 100644, whatever the umask under which cpack wrote them. An ar archive is the 8 bytes
# "!<arch>\n" and then per member a 60-byte header (name 16, time 12, owner 6, group 6, mode 8,
# size 10, "`\n") and its data, padded to an even length.
foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} total)
  set(at 8)
  while(at LESS total)
    math(EXPR mode_at "${at} + 40")
    math(EXPR size_at "${at} + 48")
    file(READ ${package} size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    execute_process(COMMAND printf "100644  "
      COMMAND dd of=${package} bs=1 seek=${mode_at} conv=notrunc status=none COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()

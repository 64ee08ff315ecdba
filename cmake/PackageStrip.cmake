# CPack runs this after staging the packages' files, before it splits the
# programs' debug symbols off: programs lose the sections nobody reads at run
# time, static libraries their debug sections and time stamps, as Debian
# strips its own packages.
find_program(VARTOKI_STRIP NAMES strip REQUIRED)
find_program(VARTOKI_OBJCOPY NAMES objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "\\.a$")
    set(command ${VARTOKI_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives "${file}")
  else()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    set(command ${VARTOKI_OBJCOPY} --remove-section=.comment --remove-section=.note "${file}")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${file}")
  endif()
endforeach()

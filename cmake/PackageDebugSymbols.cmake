# CPack runs this after making the packages. Its -dbgsym packages list their
# files in md5sums by the staging folder's absolute path and carry no
# documentation folder; each is rebuilt with sums of its own paths, debug
# files that are not executable, and usr/share/doc/PACKAGE-dbgsym as a link to
# the documentation of the package it belongs to, as debhelper makes them.
find_program(VARTOKI_DPKG_DEB dpkg-deb REQUIRED)
find_program(VARTOKI_MD5SUM md5sum REQUIRED)
set(dbgsymPackages ${CPACK_PACKAGE_FILES})
list(FILTER dbgsymPackages INCLUDE REGEX "-dbgsym_[^/]*\\.ddeb$")
foreach(ddeb IN LISTS dbgsymPackages)
  get_filename_component(name "${ddeb}" NAME)
  string(REGEX REPLACE "-dbgsym_.*$" "" package "${name}")
  set(root "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/dbgsym-rebuild/${package}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}")
  execute_process(COMMAND ${VARTOKI_DPKG_DEB} --raw-extract "${ddeb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE debugFiles LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT debugFiles)
  set(debugPaths ${debugFiles})
  list(TRANSFORM debugPaths PREPEND "${root}/")
  file(CHMOD ${debugPaths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${VARTOKI_MD5SUM} ${debugFiles} WORKING_DIRECTORY "${root}"
    OUTPUT_FILE "${root}/DEBIAN/md5sums" COMMAND_ERROR_IS_FATAL ANY)
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK ${package} "${root}/usr/share/doc/${package}-dbgsym" SYMBOLIC)
  execute_process(COMMAND ${VARTOKI_DPKG_DEB} --root-owner-group --build "${root}" "${ddeb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()

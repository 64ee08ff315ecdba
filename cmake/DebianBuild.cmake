# The compiler and linker flags Debian builds its packages with, as
# dpkg-buildflags gives them with all hardening (fortify, stack protector,
# relro, bindnow, PIE), ahead of the build type's own flags; and the multiarch
# library folder, and the prefix /usr of Debian's packages, so that the paths
# built into the programs (the documentation their help names) are the
# packages'. Included before GNUInstallDirs, for the whole tree.
find_program(VARTOKI_DPKG_BUILDFLAGS dpkg-buildflags)
find_program(VARTOKI_DPKG_ARCHITECTURE dpkg-architecture)
if(NOT VARTOKI_DPKG_BUILDFLAGS OR NOT VARTOKI_DPKG_ARCHITECTURE)
  message(FATAL_ERROR "VARTOKI_DEBIAN needs dpkg-buildflags and dpkg-architecture: apt-get install dpkg-dev")
endif()

function(vartoki_dpkg_query var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ARGN}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

vartoki_dpkg_query(debCppFlags ${VARTOKI_DPKG_BUILDFLAGS} --get CPPFLAGS)
vartoki_dpkg_query(debCxxFlags ${VARTOKI_DPKG_BUILDFLAGS} --get CXXFLAGS)
vartoki_dpkg_query(debLdFlags ${VARTOKI_DPKG_BUILDFLAGS} --get LDFLAGS)
vartoki_dpkg_query(VARTOKI_MULTIARCH ${VARTOKI_DPKG_ARCHITECTURE} -qDEB_HOST_MULTIARCH)

# Normal variables over the cache: the user's own CMAKE_*_FLAGS still come after.
set(CMAKE_CXX_FLAGS "${debCppFlags} ${debCxxFlags} ${CMAKE_CXX_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS "${debLdFlags} ${CMAKE_EXE_LINKER_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS "${debLdFlags} ${CMAKE_SHARED_LINKER_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS "${debLdFlags} ${CMAKE_MODULE_LINKER_FLAGS}")
# Position-independent programs whatever the compiler's default.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_INSTALL_LIBDIR lib/${VARTOKI_MULTIARCH})
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "VARTOKI_DEBIAN: the install prefix is /usr, as the packages' (was ${CMAKE_INSTALL_PREFIX})")
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install path prefix, prepended onto install directories." FORCE)
endif()
message(STATUS "Debian build flags: ${debCppFlags} ${debCxxFlags}; ${debLdFlags}; libraries in ${CMAKE_INSTALL_LIBDIR}")

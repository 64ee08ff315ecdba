# Install layout, the CMake package of the core library, and the Debian package.
# Components: "programs" (the commands, their man pages and service files) and
# "dev" (static libraries, headers and the package config for integrators).
include(CMakePackageConfigHelpers)

get_property(layerTargets GLOBAL PROPERTY VARTOKI_LAYER_TARGETS)
foreach(layer ${layerTargets})
  string(REGEX REPLACE "^vk_" "" exportName ${layer})
  set_target_properties(${layer} PROPERTIES EXPORT_NAME ${exportName} OUTPUT_NAME vartoki_${exportName})
  get_property(layerDir GLOBAL PROPERTY VARTOKI_DIR_${layer})
  string(REGEX REPLACE "^src/" "" headerDir ${layerDir})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${layerDir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vartoki/${headerDir}
    COMPONENT dev FILES_MATCHING PATTERN "*.h")
endforeach()

# Libraries of a sanitizer build need the sanitizers' runtime in whatever links them.
if(VARTOKI_SANITIZE)
  foreach(layer ${layerTargets})
    target_link_options(${layer} INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
  endforeach()
endif()

# vartoki::core is everything RunJob needs; vartoki::sim adds the simulated register.
add_library(vk_core INTERFACE)
target_link_libraries(vk_core INTERFACE vk_jobcontrol)
set_target_properties(vk_core PROPERTIES EXPORT_NAME core)
add_library(vartoki::core ALIAS vk_core)
add_library(vartoki::sim ALIAS vk_sim)

install(TARGETS ${layerTargets} vk_core EXPORT vartokiTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
set(packageDir ${CMAKE_INSTALL_LIBDIR}/cmake/vartoki)
install(EXPORT vartokiTargets NAMESPACE vartoki:: DESTINATION ${packageDir} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vartokiConfig.cmake.in
  ${CMAKE_BINARY_DIR}/vartokiConfig.cmake INSTALL_DESTINATION ${packageDir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vartokiConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vartokiConfig.cmake ${CMAKE_BINARY_DIR}/vartokiConfigVersion.cmake
  DESTINATION ${packageDir} COMPONENT dev)

file(GLOB manPages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
# The integrator documentation and its examples.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/integration.md
  ${CMAKE_SOURCE_DIR}/docs/parameters.md ${CMAKE_SOURCE_DIR}/docs/result-codes.md
  ${CMAKE_SOURCE_DIR}/docs/data-files.md ${CMAKE_SOURCE_DIR}/docs/simulator.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs
  USE_SOURCE_PERMISSIONS)

# The automation service's bus service file and systemd user unit, written at
# install time by the service's own registration code, so that Exec= names
# the program where this install (cmake --install --prefix, CPack) puts it.
if(TARGET vartoki-automation)
  add_executable(vartoki-write-service-files ${CMAKE_SOURCE_DIR}/cmake/WriteServiceFiles.cpp)
  target_link_libraries(vartoki-write-service-files PRIVATE vk_automation)
  set(serviceDir ${CMAKE_BINARY_DIR}/service-files)
  install(CODE "
    set(program \"${CMAKE_INSTALL_BINDIR}/vartoki-automation\")
    if(NOT IS_ABSOLUTE \"\${program}\")
      set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
    endif()
    file(MAKE_DIRECTORY \"${serviceDir}\")
    execute_process(COMMAND \"$<TARGET_FILE:vartoki-write-service-files>\" \"\${program}\" \"${serviceDir}\"
      RESULT_VARIABLE written)
    if(NOT written EQUAL 0)
      message(FATAL_ERROR \"cannot write the service files of vartoki-automation\")
    endif()
  " COMPONENT programs)
  install(FILES ${serviceDir}/org.vartoki.Vartoki1.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services COMPONENT programs)
  install(FILES ${serviceDir}/vartoki-automation.service DESTINATION lib/systemd/user COMPONENT programs)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vartoki)
set(CPACK_PACKAGE_VENDOR "VARTOKI")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Communication module for SHARP ER-A457P cash registers")
set(CPACK_PACKAGE_DESCRIPTION "VARTOKI runs jobs on SHARP ER-A457P cash registers over a serial line,\n"
  "a serial device server (RFC 2217) or a dialled modem: table files, RAM areas,\n"
  "fiscal memory, status, reports. It comes with a simulated register.")
set(CPACK_PACKAGE_CONTACT "VARTOKI developers <vartoki@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vartoki)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME vartoki-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libstdc++-12-dev")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}: programs")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}: static libraries, headers and CMake package for RunJob in process")
include(CPack)

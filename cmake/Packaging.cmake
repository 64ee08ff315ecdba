# Install layout, the CMake package of the core library, and the Debian packages.
# Components, one package each:
#   programs   -> vartoki             the command line and the simulated register (no Qt)
#   automation -> vartoki-automation  the D-Bus service and its progress window (Qt)
#   gateway    -> vartoki-gateway     the HTTP gateway and its web console
#   fleet      -> vartoki-fleet       the head office's tool for the shops' gateways
#   dev        -> vartoki-dev         static libraries, headers and the CMake package
include(CMakePackageConfigHelpers)

set(VARTOKI_MAINTAINER "VARTOKI developers <vartoki@vartoki.org>")
set(VARTOKI_DEB_RELEASE 2)
set(VARTOKI_HOMEPAGE "https://vartoki.org/")

get_property(layerTargets GLOBAL PROPERTY VARTOKI_LAYER_TARGETS)
foreach(layer ${layerTargets})
  string(REGEX REPLACE "^vk_" "" exportName ${layer})
  set_target_properties(${layer} PROPERTIES EXPORT_NAME ${exportName} OUTPUT_NAME vartoki_${exportName})
  get_property(layerDir GLOBAL PROPERTY VARTOKI_DIR_${layer})
  string(REGEX REPLACE "^src/" "" headerDir ${layerDir})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${layerDir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vartoki/${headerDir}
    COMPONENT dev FILES_MATCHING PATTERN "*.h")
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/generated/vartoki/base/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vartoki/base
  COMPONENT dev)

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
# 1.97 keeps what 1.96 offers: find_package(vartoki 1.96) takes any 1.x from 1.96 on.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/vartokiConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/vartokiConfig.cmake ${CMAKE_BINARY_DIR}/vartokiConfigVersion.cmake
  DESTINATION ${packageDir} COMPONENT dev)
# The same libraries for pkg-config (static: each before the layers it uses).
configure_file(${CMAKE_SOURCE_DIR}/cmake/vartoki.pc.in ${CMAKE_BINARY_DIR}/vartoki.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vartoki.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Man pages, compressed as Debian ships them and naming this install's paths
# (cmake/ManPage.cmake). A page goes with the program it documents; a page of
# a program this build leaves out is left out too.
find_program(VARTOKI_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/debian)
file(GLOB manPages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(gzippedPages)
foreach(page ${manPages})
  get_filename_component(program ${page} NAME_WE)
  if(program STREQUAL "vartoki-automation" OR program STREQUAL "vartoki-gateway" OR program STREQUAL "vartoki-fleet")
    string(REGEX REPLACE "^vartoki-" "" component ${program})
  else()
    set(component programs)
  endif()
  if(NOT TARGET ${program})
    continue()
  endif()
  set(gzipped ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${page} -DOUTPUT=${gzipped} -DGZIP=${VARTOKI_GZIP}
      -DDATADIR=${CMAKE_INSTALL_FULL_DATADIR} -DPREFIX=${CMAKE_INSTALL_PREFIX} -DBINDIR=${CMAKE_INSTALL_FULL_BINDIR}
      -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake VERBATIM)
  list(APPEND gzippedPages ${gzipped})
  install(FILES ${gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  # Its bash completion, in the same package.
  set(PROGRAM ${program})
  configure_file(${CMAKE_SOURCE_DIR}/debian/bash-completion.in ${CMAKE_BINARY_DIR}/completions/${program} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/completions/${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
endforeach()

# Every package's /usr/share/doc/PACKAGE has the machine-readable copyright,
# written from LICENSE, and the Debian changelog.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/debian/changelog)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licenseLines)
set(licenseBody "")
set(copyrightHolder "")
foreach(line IN LISTS licenseLines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(copyrightHolder ${CMAKE_MATCH_1})
  elseif(copyrightHolder)
    # The body after the copyright line, in the control-file form: blank lines as " ."
    if(line STREQUAL "")
      string(APPEND licenseBody " .\n")
    else()
      string(APPEND licenseBody " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT copyrightHolder)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
string(REGEX REPLACE "^ \\.\n" "" licenseBody "${licenseBody}")
file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vartoki\n"
  "Upstream-Contact: ${VARTOKI_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyrightHolder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  "${licenseBody}")

# The top entry of debian/changelog names the packages' version.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog changelogTop LIMIT_COUNT 1)
set(debVersion ${PROJECT_VERSION}-${VARTOKI_DEB_RELEASE})
if(NOT changelogTop MATCHES "^vartoki \\(${debVersion}\\) ")
  if(VARTOKI_DEBIAN)
    message(FATAL_ERROR "debian/changelog must begin with an entry for ${debVersion}: ${changelogTop}")
  endif()
  message(WARNING "debian/changelog does not begin with an entry for ${debVersion}")
endif()
set(changelogGz ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelogGz}
  COMMAND sh -c "${VARTOKI_GZIP} -9n <'${CMAKE_SOURCE_DIR}/debian/changelog' >'${changelogGz}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(vartoki_package_docs ALL DEPENDS ${gzippedPages} ${changelogGz})

function(vartoki_package_docs component package)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${changelogGz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# The fleet's documentation and examples, in each package of the fleet: an
# example is never a live configuration (a broker's conf.d, say).
# The AsyncAPI document, where it is kept: beside openapi.json, with the protocol, or in docs.
file(GLOB fleetAsyncApi ${CMAKE_SOURCE_DIR}/src/frontends/gateway/asyncapi.*
  ${CMAKE_SOURCE_DIR}/src/frontends/fleet/protocol/asyncapi.* ${CMAKE_SOURCE_DIR}/docs/asyncapi.*)
function(vartoki_fleet_docs component package)
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/fleet.md)
    install(FILES ${CMAKE_SOURCE_DIR}/docs/fleet.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      COMPONENT ${component})
  endif()
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/fleet)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/fleet DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}/examples
      COMPONENT ${component})
  endif()
  if(fleetAsyncApi)
    install(FILES ${fleetAsyncApi} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
endfunction()

# vartoki: the command line, the simulator server, and the integrator documentation.
vartoki_package_docs(programs vartoki)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/integration.md
  ${CMAKE_SOURCE_DIR}/docs/parameters.md ${CMAKE_SOURCE_DIR}/docs/result-codes.md
  ${CMAKE_SOURCE_DIR}/docs/data-files.md ${CMAKE_SOURCE_DIR}/docs/simulator.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartoki COMPONENT programs)
# The fleet's examples go with the fleet's programs, the gateway's alert rules with the gateway.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartoki
  COMPONENT programs USE_SOURCE_PERMISSIONS PATTERN fleet EXCLUDE PATTERN prometheus EXCLUDE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/vartoki.pc.in)
vartoki_package_docs(dev vartoki-dev)
set(packagedComponents programs dev)

# vartoki-automation: the bus service file and systemd user unit, written at
# install time by the service's own registration code, so that Exec= names
# the program where this install (cmake --install --prefix, CPack) puts it.
if(TARGET vartoki-automation)
  add_executable(vartoki-write-service-files ${CMAKE_SOURCE_DIR}/src/frontends/automation/WriteServiceFiles.cpp)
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
  " COMPONENT automation)
  install(FILES ${serviceDir}/org.vartoki.Vartoki1.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services COMPONENT automation)
  install(FILES ${serviceDir}/vartoki-automation.service DESTINATION lib/systemd/user COMPONENT automation)
  vartoki_package_docs(automation vartoki-automation)
  # The service's documentation is the README's section on it, which its help names.
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartoki-automation
    COMPONENT automation)
  list(APPEND packagedComponents automation)
endif()

# vartoki-gateway: the program, its web console, a systemd system unit and
# the system user it runs as, and the registers file under /etc/vartoki.
# Each file is installed when the tree has it.
if(TARGET vartoki-gateway)
  set(gatewaySource ${CMAKE_SOURCE_DIR}/src/frontends/gateway)
  install(TARGETS vartoki-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gateway)
  # The unit's @VARTOKI_GATEWAY_PROGRAM@ becomes the program's installed path.
  if(EXISTS ${gatewaySource}/vartoki-gateway.service.in)
    set(gatewayUnit ${CMAKE_BINARY_DIR}/service-files/vartoki-gateway.service)
    install(CODE "
      set(VARTOKI_GATEWAY_PROGRAM \"${CMAKE_INSTALL_BINDIR}/vartoki-gateway\")
      if(NOT IS_ABSOLUTE \"\${VARTOKI_GATEWAY_PROGRAM}\")
        set(VARTOKI_GATEWAY_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/\${VARTOKI_GATEWAY_PROGRAM}\")
      endif()
      configure_file(\"${gatewaySource}/vartoki-gateway.service.in\" \"${gatewayUnit}\" @ONLY)
    " COMPONENT gateway)
    install(FILES ${gatewayUnit} DESTINATION lib/systemd/system COMPONENT gateway)
  endif()
  if(EXISTS ${gatewaySource}/vartoki-gateway.sysusers)
    install(FILES ${gatewaySource}/vartoki-gateway.sysusers DESTINATION lib/sysusers.d
      RENAME vartoki-gateway.conf COMPONENT gateway)
  endif()
  # A package's configuration lives in /etc whatever its prefix; a plain
  # install keeps it under its own prefix.
  if(VARTOKI_DEBIAN)
    set(gatewayConfDir /etc/vartoki)
  else()
    set(gatewayConfDir ${CMAKE_INSTALL_SYSCONFDIR}/vartoki)
  endif()
  set(gatewayConffiles "")
  if(EXISTS ${gatewaySource}/registers.example.ini)
    install(FILES ${gatewaySource}/registers.example.ini DESTINATION ${gatewayConfDir} RENAME registers.ini
      COMPONENT gateway)
    string(APPEND gatewayConffiles "/etc/vartoki/registers.ini\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/debian/gateway/conffiles "${gatewayConffiles}")
  set(gatewayControl "")
  foreach(script postinst prerm postrm)
    configure_file(${CMAKE_SOURCE_DIR}/debian/vartoki-gateway.${script} ${CMAKE_BINARY_DIR}/debian/gateway/${script}
      COPYONLY)
    list(APPEND gatewayControl ${CMAKE_BINARY_DIR}/debian/gateway/${script})
  endforeach()
  if(gatewayConffiles)
    list(APPEND gatewayControl ${CMAKE_BINARY_DIR}/debian/gateway/conffiles)
  endif()
  vartoki_package_docs(gateway vartoki-gateway)
  # Its documentation as gateway.md links it: monitoring.md and the alert rules it names.
  install(FILES ${CMAKE_SOURCE_DIR}/docs/gateway.md ${CMAKE_SOURCE_DIR}/docs/monitoring.md ${gatewaySource}/openapi.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartoki-gateway COMPONENT gateway)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/examples/prometheus
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartoki-gateway/examples COMPONENT gateway)
  # The fleet's shop side: its message reference beside the HTTP one, its
  # documentation, and the broker's example configuration, as examples only.
  vartoki_fleet_docs(gateway vartoki-gateway)
  install(FILES ${CMAKE_SOURCE_DIR}/debian/vartoki-gateway.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vartoki-gateway COMPONENT gateway)
  list(APPEND packagedComponents gateway)
endif()

# vartoki-fleet: the head office's tool (its folder installs it in the
# component fleet), its documentation and examples (an inventory, the
# broker's configuration).
if(TARGET vartoki-fleet)
  vartoki_package_docs(fleet vartoki-fleet)
  vartoki_fleet_docs(fleet vartoki-fleet)
  list(APPEND packagedComponents fleet)
endif()

set(CPACK_GENERATOR DEB)
# The packages put their files where the programs' built-in paths point.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_NAME vartoki)
set(CPACK_PACKAGE_VENDOR "VARTOKI")
set(CPACK_PACKAGE_CONTACT "${VARTOKI_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARTOKI_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARTOKI_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped programs; their symbols go to PACKAGE-dbgsym.
foreach(component PROGRAMS AUTOMATION GATEWAY FLEET)
  set(CPACK_DEBIAN_${component}_DEBUGINFO_PACKAGE ON)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packagedComponents})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageStrip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageDebugSymbols.cmake)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vartoki)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "communication module for SHARP ER-A457P cash registers
VARTOKI runs the jobs of a shop's back-office application on SHARP ER-A457P
electronic cash registers: it reads and sends the register's table files and
RAM areas, reads the fiscal memory, the status and the reports, over a local
serial line, a serial device server on the network (RFC 2217) or a dialled
modem, and returns a result code with its message and counters.

This package has the command line program vartoki, which runs one job given
as a parameter text, and vartoki-ecr-sim, a simulated register on a
pseudo-terminal or a TCP port for development without hardware. It needs no
graphical toolkit.")

set(CPACK_DEBIAN_AUTOMATION_PACKAGE_NAME vartoki-automation)
# A service of the session bus; its program, man page and bus files were in
# vartoki up to the first 1.96 packages.
set(CPACK_DEBIAN_AUTOMATION_PACKAGE_DEPENDS "default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_AUTOMATION_PACKAGE_REPLACES "vartoki (<< 1.96-1)")
set(CPACK_DEBIAN_AUTOMATION_PACKAGE_BREAKS "vartoki (<< 1.96-1)")
set(CPACK_DEBIAN_AUTOMATION_DESCRIPTION "D-Bus service running VARTOKI cash register jobs
VARTOKI runs the jobs of a shop's back-office application on SHARP ER-A457P
electronic cash registers over a serial line, a serial device server or a
dialled modem.

This package has vartoki-automation, a service on the user's session bus
(org.vartoki.Vartoki1) that applications in any language call to run jobs,
with a progress window for each job when it runs on a desktop, a stop
button, and the job's result. The bus starts it on demand, or systemd starts
it as a user service.")

set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME vartoki-gateway)
set(CPACK_DEBIAN_GATEWAY_PACKAGE_CONTROL_EXTRA "${gatewayControl}")
# useradd makes the user where systemd-sysusers is missing (the postinst).
set(CPACK_DEBIAN_GATEWAY_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_GATEWAY_DESCRIPTION "HTTP gateway running VARTOKI cash register jobs
VARTOKI runs the jobs of a shop's back-office application on SHARP ER-A457P
electronic cash registers over a serial line, a serial device server or a
dialled modem.

This package has vartoki-gateway, a system service for a small computer
beside the registers: web back-offices and remote technicians run jobs over
an authenticated HTTP JSON API, one job at a time per register, with the
jobs' files, their progress as server-sent events, and a web console for
operators. It runs as its own system user with a registers file in
/etc/vartoki.")

set(CPACK_DEBIAN_FLEET_PACKAGE_NAME vartoki-fleet)
set(CPACK_DEBIAN_FLEET_DESCRIPTION "head office tool for VARTOKI register gateways
VARTOKI runs the jobs of a shop's back-office application on SHARP ER-A457P
electronic cash registers over a serial line, a serial device server or a
dialled modem.

This package has vartoki-fleet, the head office's tool for the shops'
vartoki-gateway services: over an MQTT broker it sends jobs to the registers
of many shops, follows their progress and collects their results and files
into a ledger, with an inventory file naming the shops and their registers.
The broker's example configuration is among its examples.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME vartoki-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libstdc++-12-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "VARTOKI cash register module, development files
VARTOKI runs the jobs of a shop's back-office application on SHARP ER-A457P
electronic cash registers over a serial line, a serial device server or a
dialled modem.

This package has the static libraries and C++ headers of the module and its
simulated register, and the CMake package that find_package(vartoki) loads,
so that a C++ program runs jobs in its own process with RunJob.")
include(CPack)

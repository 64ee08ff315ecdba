# Core headers are included as <vartoki/layer/File.h>, in the build tree as once
# installed, so that a host's own folders (base/, link/, ...) never shadow them:
# the build tree's include/vartoki is a link to src.
set(VARTOKI_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${VARTOKI_INCLUDE_DIR})
if(NOT IS_SYMLINK ${VARTOKI_INCLUDE_DIR}/vartoki)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src ${VARTOKI_INCLUDE_DIR}/vartoki SYMBOLIC)
endif()

# vartoki_layer(name dir [deps...]): a static library of every .cpp in dir and its subfolders.
# Records "dir: dirs of deps" for the layering check (vartoki_write_layers).
function(vartoki_layer name dir)
  set_property(GLOBAL PROPERTY VARTOKI_DIR_${name} ${dir})
  set(allowed ${dir})
  foreach(dep ${ARGN})
    get_property(depDir GLOBAL PROPERTY VARTOKI_DIR_${dep})
    if(NOT depDir)
      message(FATAL_ERROR "layer ${name} uses ${dep}, which is not a lower layer")
    endif()
    list(APPEND allowed ${depDir})
  endforeach()
  string(REPLACE ";" " " allowed "${allowed}")
  set_property(GLOBAL APPEND_STRING PROPERTY VARTOKI_LAYERS "${dir}: ${allowed}\n")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} $<BUILD_INTERFACE:${VARTOKI_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} ${scope} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VARTOKI_LAYER_TARGETS ${name})
endfunction()

# Writes the recorded layers to FILE, one "dir: allowed dirs" line each.
function(vartoki_write_layers file)
  get_property(layers GLOBAL PROPERTY VARTOKI_LAYERS)
  file(WRITE ${file} "${layers}")
endfunction()

# vartoki_tests(name dir [deps...] [LABELS labels...] [SLOW filter]): one
# GoogleTest program of every .cpp in dir; its tests carry the labels (ctest -L
# core), and those the GoogleTest filter names (Suite.*:Other.*) also "slow".
function(vartoki_tests name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SLOW" "LABELS")
  # The suite's change to the environment (VARTOKI_TEST_ENV_MOD), for each discovered test.
  set(VARTOKI_TEST_ENV_PROPERTY)
  if(VARTOKI_TEST_ENV_MOD)
    set(VARTOKI_TEST_ENV_PROPERTY ENVIRONMENT_MODIFICATION "${VARTOKI_TEST_ENV_MOD}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} vk_testsupport GTest::gtest_main GTest::gmock)
  set(filter)
  if(arg_SLOW)
    set(filter TEST_FILTER "-${arg_SLOW}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES TEST_FILTER "${arg_SLOW}"
      TEST_LIST ${name}_SLOW_TESTS WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends" ${VARTOKI_TEST_ENV_PROPERTY})
    # Discovery passes no list among the properties: the labels come after it.
    set(slowLabels ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_labels.cmake)
    file(WRITE ${slowLabels} "if(${name}_SLOW_TESTS)\n"
      "  set_tests_properties(\${${name}_SLOW_TESTS} PROPERTIES LABELS \"${arg_LABELS};slow\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${slowLabels})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES ${filter}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends" LABELS "${arg_LABELS}"
      ${VARTOKI_TEST_ENV_PROPERTY})
endfunction()

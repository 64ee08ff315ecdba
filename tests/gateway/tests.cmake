# The gateway: its parts under GoogleTest, and the running program with real
# clients (Python's urllib, curl) on loopback, each test with a gateway of its own.
vartoki_tests(test_gateway gateway vk_gateway LABELS gateway)
find_program(VARTOKI_PYTHON3 python3)
find_program(VARTOKI_CURL curl)
if(VARTOKI_PYTHON3 AND VARTOKI_CURL)
  foreach(module jobs security restart openapi docs install frontdoor named metrics log)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/gateway/test_${module}.py)
      add_test(NAME Gateway.${module} COMMAND ${VARTOKI_PYTHON3} -W ignore::ResourceWarning -m unittest -v test_${module}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/gateway)
      set_tests_properties(Gateway.${module} PROPERTIES TIMEOUT 300 LABELS "gateway;slow"
        ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends;VARTOKI_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
    endif()
  endforeach()
  # The journal's fields where a journal runs; skipped with the reason where none does.
  add_test(NAME Gateway.journal COMMAND ${VARTOKI_PYTHON3} -W ignore::ResourceWarning test_journal.py -v
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/gateway)
  set_tests_properties(Gateway.journal PROPERTIES TIMEOUT 300 LABELS "gateway;slow" SKIP_RETURN_CODE 77
    ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends;VARTOKI_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  if(TARGET test_gateway)
    add_dependencies(test_gateway vartoki-gateway)
  endif()
else()
  message(STATUS "python3 or curl not found: the gateway's client tests are left out")
endif()

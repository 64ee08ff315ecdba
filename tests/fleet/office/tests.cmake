# The head office's tool: its inventory and ledger under GoogleTest.
if(TARGET vk_fleet_office)
  vartoki_tests(test_fleet_office fleet/office vk_fleet_office LABELS fleet)
endif()
# The tool against a real mosquitto and light shops (Debian's python3 with paho-mqtt).
find_program(VARTOKI_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET vartoki-fleet AND VARTOKI_SYSTEM_PYTHON3)
  # office: light shops that speak the messages; gateways: real shop gateways on sim:fast registers.
  foreach(module office gateways docs)
    add_test(NAME Fleet.${module} COMMAND ${VARTOKI_SYSTEM_PYTHON3} -W ignore::ResourceWarning -m unittest -v
      test_${module} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fleet/office)
    set_tests_properties(Fleet.${module} PROPERTIES TIMEOUT 600 LABELS "fleet;slow"
      ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends;VARTOKI_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
  add_dependencies(test_fleet_office vartoki-fleet)
endif()

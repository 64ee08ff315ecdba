# The shop's gateway on a real mosquitto (tests/fleet/broker.py), with a head
# office of Debian's python3-paho-mqtt.
find_program(VARTOKI_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET vk_fleet_shop AND VARTOKI_DEBIAN_PYTHON3)
  add_test(NAME Fleet.shop COMMAND ${VARTOKI_DEBIAN_PYTHON3} -W ignore::ResourceWarning -m unittest -v test_shop
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fleet/shop)
  set_tests_properties(Fleet.shop PROPERTIES TIMEOUT 600 LABELS "fleet;gateway;slow"
    ENVIRONMENT "VARTOKI_BIN=${CMAKE_BINARY_DIR}/src/frontends;VARTOKI_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
endif()
if(TARGET vk_fleet_shop)
  vartoki_tests(test_fleet_shop fleet/shop vk_fleet_shop LABELS fleet)
  add_dependencies(test_fleet_shop vartoki-gateway)
endif()

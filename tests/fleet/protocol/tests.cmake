# The fleet's shared parts: messages, names and the MQTT client (against a real
# mosquitto that tests/fleet/broker.py starts from the shipped configuration).
if(TARGET vk_fleet_protocol)
  vartoki_tests(test_fleet_protocol fleet/protocol vk_fleet_protocol LABELS fleet)
  target_compile_definitions(test_fleet_protocol PRIVATE VARTOKI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The head office's tool: its inventory and ledger under GoogleTest.
if(TARGET vk_fleet_office)
  vartoki_tests(test_fleet_office fleet/office vk_fleet_office LABELS fleet)
endif()

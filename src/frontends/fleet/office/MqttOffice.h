#pragma once
// The office's connection to the broker over the fleet's MQTT client: client id
// and user name of the inventory, a persistent session, subscribed to every
// shop's status (QoS 1), results (QoS 1) and events (QoS 0).

#include <memory>

#include "frontends/fleet/office/FleetTool.h"

namespace vartoki {

std::unique_ptr<IOfficeConnection> MqttOfficeConnection(const TInventory& inventory);

} // namespace vartoki

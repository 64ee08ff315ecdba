#pragma once
// The [fleet] section of the registers file: the shop's link to the head office.
//
//   [fleet]
//   url = mqtts://broker.example.com:8883   ; mqtt:// only to this host
//   shop = krakow-01                        ; the shop's id: its MQTT client id and user name
//   user = krakow-01                        ; optional, the shop's id by default
//   password_file = /etc/vartoki/fleet-password   ; readable by the gateway alone
//   cert = /etc/vartoki/shop.crt            ; or a client certificate and its key
//   key = /etc/vartoki/shop.key
//   ca = /etc/vartoki/fleet-ca.crt          ; optional: the system's CAs by default
//   session_expiry = 604800                 ; optional, seconds (7 days)
//   keepalive = 30                          ; optional, seconds
//   result_files = 4194304                  ; optional: bytes of result files sent inline

#include <cstdint>
#include <string>

#include "frontends/fleet/protocol/MqttClient.h"
#include "frontends/gateway/RegistersFile.h"

namespace vartoki {

struct TFleetConfig {
    TMqttUrl Broker;
    std::string Url;
    std::string Shop;
    std::string User;
    std::string PasswordFile;
    std::string Cert;
    std::string Key;
    std::string Ca;
    std::uint32_t SessionExpirySeconds = 7 * 24 * 3600;
    int KeepaliveSeconds = 30;
    std::size_t ResultFilesBytes = 4u << 20;
};

// false with a message that names the key for a missing or bad value.
bool ReadFleetConfig(const TFleetSection& section, TFleetConfig& config, std::string& error);

// The client's settings: the password read, the last will set.
bool FleetMqttSettings(const TFleetConfig& config, TMqttSettings& settings, std::string& error);

} // namespace vartoki

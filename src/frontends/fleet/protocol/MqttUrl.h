#pragma once
// A broker's address: mqtts://HOST[:PORT] (TLS, 8883 by default), or
// mqtt://HOST[:PORT] (1883) to the loopback host only.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

struct TMqttUrl {
    std::string Host;
    std::uint16_t Port = 8883;
    bool Tls = true;
};

// false with the reason for another scheme, a path, a bad port, or mqtt:// to
// a host other than 127.0.0.1, ::1 or localhost.
bool ParseMqttUrl(std::string_view text, TMqttUrl& url, std::string& reason);

} // namespace vartoki

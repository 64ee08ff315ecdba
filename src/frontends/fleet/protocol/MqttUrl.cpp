/*
 * Splits a broker URL by hand and refuses what the client could not use. The scheme sets TLS and a
 * default port, then one trailing slash is dropped, the host and port are separated, and the port
 * and host are checked in turn. The fields of url are filled along the way, so after a false they
 * may hold part of the refused address.
 */
#include "frontends/fleet/protocol/MqttUrl.h"

#include <charconv>

namespace vartoki {

bool ParseMqttUrl(std::string_view text, TMqttUrl& url, std::string& reason)
{
    std::string_view rest;
    if (text.rfind("mqtts://", 0) == 0) {
        url.Tls = true;
        url.Port = 8883;
        rest = text.substr(8);
    } else if (text.rfind("mqtt://", 0) == 0) {
        url.Tls = false;
        url.Port = 1883;
        rest = text.substr(7);
    } else {
        reason = "the broker's URL must start with mqtts:// (or mqtt:// to this host)";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/?#@") != std::string_view::npos) {
        reason = "the broker's URL has a path, a query or credentials: give mqtts://HOST:PORT only";
        return false;
    }
    std::string_view host = rest, port;
    if (!rest.empty() && rest[0] == '[') {
        // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:1883" gives
        // the host "::1" and the port "1883".
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            reason = "the broker's URL has an IPv6 address without its ]";
            return false;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 1);
        if (!port.empty() && port[0] != ':') {
            reason = "the broker's URL has text after its IPv6 address";
            return false;
        }
        if (!port.empty()) port.remove_prefix(1);
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) {
        reason = "the broker's URL names no host";
        return false;
    }
    if (!port.empty() || rest.find(':') != std::string_view::npos) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Parsing must reach the end of the text, so "88x" is refused, and the range is checked
        // before the cast to 16 bits could wrap the value.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
            value > 65535) {
            reason = "the broker's URL has a port that is not a number from 1 to 65535";
            return false;
        }
        url.Port = static_cast<std::uint16_t>(value);
    }
    url.Host = std::string(host);
    // The host is compared as text, without a name lookup.
    if (!url.Tls && url.Host != "127.0.0.1" && url.Host != "::1" && url.Host != "localhost") {
        reason = "mqtt:// (without TLS) is only for a broker on this host; use mqtts:// for " + url.Host;
        return false;
    }
    return true;
}

} // namespace vartoki

/*
 * Turns the [fleet] section into a checked TFleetConfig, and that into the settings of the MQTT
 * client. ReadFleetConfig() first takes the keys one by one, checking the form of some values,
 * then checks what depends on several keys together. FleetMqttSettings() relies on those checks
 * having passed and does not repeat them; it is also the step that opens the password file, so an
 * unreadable file shows up there and not while the section is read.
 */
#include "frontends/fleet/shop/FleetConfig.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "frontends/fleet/protocol/FleetIds.h"
#include "frontends/fleet/protocol/FleetLimits.h"
#include "frontends/fleet/protocol/FleetMessages.h"
#include "frontends/fleet/protocol/FleetTopics.h"
#include "frontends/fleet/protocol/PasswordFile.h"

namespace vartoki {

namespace {

// The whole text must be one decimal number within low and high, both included: for 5 to 3600,
// "30" passes while "30s", "-1" and "" do not. value may be changed even when the answer is false,
// so callers use it after true alone.
bool Number(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && value >= low &&
           value <= high;
}

} // namespace

bool ReadFleetConfig(const TFleetSection& section, TFleetConfig& config, std::string& error)
{
    for (const auto& [key, value] : section.Keys) {
        std::uint64_t number = 0;
        if (key == "url") {
            config.Url = value;
            if (!ParseMqttUrl(value, config.Broker, error)) {
                error = "[fleet] url = " + error;
                return false;
            }
        } else if (key == "shop") {
            config.Shop = value;
        } else if (key == "user") {
            config.User = value;
        } else if (key == "password_file") {
            config.PasswordFile = value;
        } else if (key == "password") {
            error = "[fleet] password = is not taken: put the password in a file of its own, readable by the "
                    "gateway alone, and name it with password_file =";
            return false;
        } else if (key == "cert") {
            config.Cert = value;
        } else if (key == "key") {
            config.Key = value;
        } else if (key == "ca") {
            config.Ca = value;
        } else if (key == "session_expiry") {
            // The upper bound fits in 32 bits, so the cast below loses nothing.
            if (!Number(value, 60, 0xFFFFFFFEu, number)) {
                error = "[fleet] session_expiry = needs seconds (60 or more), not \"" + value + "\"";
                return false;
            }
            config.SessionExpirySeconds = std::uint32_t(number);
        } else if (key == "keepalive") {
            if (!Number(value, 5, 3600, number)) {
                error = "[fleet] keepalive = needs seconds from 5 to 3600, not \"" + value + "\"";
                return false;
            }
            config.KeepaliveSeconds = int(number);
        } else if (key == "result_files") {
            // 0 is allowed: then a result file with any bytes in it is sent by name and not
            // inline.
            if (!Number(value, 0, FleetResultFiles, number)) {
                error = "[fleet] result_files = needs bytes from 0 to " + std::to_string(FleetResultFiles);
                return false;
            }
            config.ResultFilesBytes = std::size_t(number);
        } else {
            error =
                "[fleet] has an unknown key \"" + key +
                "\" (url, shop, user, password_file, cert, key, ca, session_expiry, keepalive, result_files)";
            return false;
        }
    }
    // These checks wait for the end of the loop because they concern missing keys and pairs,
    // whatever order the keys come in.
    if (config.Url.empty()) {
        error = "[fleet] has no url = (the broker, such as mqtts://broker.example.com:8883)";
        return false;
    }
    if (!IsShopId(config.Shop)) {
        error = "[fleet] shop = needs the shop's id: 1 to 63 of a-z 0-9 _ -, first a letter or digit";
        return false;
    }
    // The default is filled in before the comparison, so leaving out user = passes and a different
    // name fails.
    if (config.User.empty()) config.User = config.Shop;
    if (config.User != config.Shop) {
        error =
            "[fleet] user = must be the shop's id (the broker ties the user name to the client id and the "
            "shop's topics)";
        return false;
    }
    // The two differ in emptiness exactly when one is given without the other.
    if (config.Cert.empty() != config.Key.empty()) {
        error = "[fleet] cert = and key = go together: give both, or neither";
        return false;
    }
    if (config.PasswordFile.empty() && config.Cert.empty()) {
        error = "[fleet] needs password_file = or cert = with key = (how the shop proves who it is)";
        return false;
    }
    if (!config.Cert.empty() && !config.Broker.Tls) {
        error = "[fleet] cert = needs a broker on mqtts://";
        return false;
    }
    return true;
}

bool FleetMqttSettings(const TFleetConfig& config, TMqttSettings& settings, std::string& error)
{
    settings.Broker = config.Broker;
    settings.ClientId = config.Shop;
    settings.User = config.User;
    // With a client certificate alone there is no password file, and the password stays as the
    // caller left it.
    if (!config.PasswordFile.empty() &&
        !ReadPasswordFile(config.PasswordFile, "the gateway", "[fleet] password_file =", settings.Password,
                          error))
        return false;
    settings.CaFile = config.Ca;
    settings.CertFile = config.Cert;
    settings.KeyFile = config.Key;
    // Without a clean start, and with a session expiry, an MQTT 5 broker keeps the shop's
    // subscriptions and its waiting QoS 1 messages over a lost connection, until the expiry
    // passes.
    settings.CleanStart = false;
    settings.SessionExpirySeconds = config.SessionExpirySeconds;
    settings.KeepaliveSeconds = config.KeepaliveSeconds;
    settings.MaxPacketBytes = std::uint32_t(FleetMaxPacket);
    // The will goes to the topic that also carries the shop's live status and is retained, so it
    // replaces the last "online" there when the connection is lost.
    settings.WillTopic = FleetStatusTopic(config.Shop);
    settings.WillPayload = WriteFleetWill(config.Shop);
    settings.WillRetain = true;
    return true;
}

} // namespace vartoki

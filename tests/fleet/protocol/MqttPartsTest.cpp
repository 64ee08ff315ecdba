/*
 * Checks the two parts of the MQTT client that need no network: reading a broker address and
 * working out the delay between attempts. Both are tested as plain functions of their input; the
 * random part of the delay is passed in, so results are exact.
 */
#include <gtest/gtest.h>

#include "frontends/fleet/protocol/MqttBackoff.h"
#include "frontends/fleet/protocol/MqttUrl.h"

namespace vartoki {
namespace {

using std::chrono::milliseconds;

TEST(MqttUrl, TlsOrLoopback)
{
    struct {
        const char* text;
        const char* host;
        int port;
        bool tls;
    } good[] = {{"mqtts://broker.example.com", "broker.example.com", 8883, true},
                {"mqtts://broker.example.com:9000/", "broker.example.com", 9000, true},
                {"mqtt://127.0.0.1:1884", "127.0.0.1", 1884, false},
                {"mqtt://localhost", "localhost", 1883, false},
                {"mqtt://[::1]:1885", "::1", 1885, false}};
    // Without a port, mqtts gives 8883 and mqtt 1883. A closing slash is accepted, and the
    // brackets around an IPv6 address are not part of Host.
    for (const auto& c : good) {
        TMqttUrl url;
        std::string reason;
        ASSERT_TRUE(ParseMqttUrl(c.text, url, reason)) << c.text << ": " << reason;
        EXPECT_EQ(url.Host, c.host);
        EXPECT_EQ(url.Port, c.port);
        EXPECT_EQ(url.Tls, c.tls);
    }
    struct {
        const char* text;
        const char* reason;
    } bad[] = {{"mqtt://broker.example.com", "only for a broker on this host"},
               {"mqtt://10.0.0.1:1883", "only for a broker on this host"},
               {"http://x", "must start with mqtts://"},
               {"mqtts://user:pw@host", "credentials"},
               {"mqtts://host:0", "port"},
               {"mqtts://host:70000", "port"},
               {"mqtts://host:", "port"},
               {"mqtts://", "no host"}};
    // Unencrypted mqtt is refused for hosts other than this one, even at a private address like
    // 10.0.0.1. A colon with no number after it is an error, not a request for the default port.
    for (const auto& c : bad) {
        TMqttUrl url;
        std::string reason;
        EXPECT_FALSE(ParseMqttUrl(c.text, url, reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
}

TEST(MqttBackoff, DoublesUpToTheLongestWithinItsSpread)
{
    // The delay is 1000 * 2^(n-1), capped at 60000: attempt 4 gives 8000, and attempt 7 would give
    // 64000 but is cut. Attempt 1000 shows that the doubling does not overflow. The second
    // argument, 0 to 1, scales the result from 0.8 to 1.2 after the cap, so the longest delay is
    // 72000.
    const TMqttBackoff backoff{milliseconds(1000), milliseconds(60000)};
    EXPECT_EQ(backoff.Delay(1, 0.5), milliseconds(1000));
    EXPECT_EQ(backoff.Delay(2, 0.5), milliseconds(2000));
    EXPECT_EQ(backoff.Delay(4, 0.5), milliseconds(8000));
    EXPECT_EQ(backoff.Delay(7, 0.5), milliseconds(60000));
    EXPECT_EQ(backoff.Delay(1000, 0.5), milliseconds(60000));
    EXPECT_EQ(backoff.Delay(1, 0), milliseconds(800));
    EXPECT_EQ(backoff.Delay(1, 1), milliseconds(1200));
    EXPECT_EQ(backoff.Delay(1000, 1), milliseconds(72000));
}

} // namespace
} // namespace vartoki

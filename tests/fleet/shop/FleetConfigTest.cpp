/*
 * Checks how a shop's settings for the broker connection are taken from key and value pairs, and
 * how a password is read from its own file. Good input is compared with the values and defaults it
 * should give. Bad input must fail with an error that points to the key or the remedy, and
 * passwords must not turn up in those errors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "frontends/fleet/protocol/PasswordFile.h"
#include "frontends/fleet/shop/FleetConfig.h"

namespace vartoki {
namespace {

TFleetSection Section(std::vector<std::pair<std::string, std::string>> keys)
{
    return TFleetSection{true, std::move(keys)};
}

TEST(FleetConfig, TakesTheSectionWithSafeDefaults)
{
    TFleetConfig config;
    std::string error;
    ASSERT_TRUE(ReadFleetConfig(Section({{"url", "mqtts://broker.example.com"},
                                         {"shop", "krakow-01"},
                                         {"password_file", "/etc/vartoki/fleet-password"},
                                         {"keepalive", "20"}}),
                                config, error))
        << error;
    // No user was given, so the shop's name is used. The port follows from the mqtts address, and
    // a session lasts seven days unless configured otherwise.
    EXPECT_EQ(config.User, "krakow-01");
    EXPECT_TRUE(config.Broker.Tls);
    EXPECT_EQ(config.Broker.Port, 8883);
    EXPECT_EQ(config.KeepaliveSeconds, 20);
    EXPECT_EQ(config.SessionExpirySeconds, 7u * 24 * 3600);
}

TEST(FleetConfig, RefusesWhatIsUnsafeOrWrongNamingTheKey)
{
    // Beyond bad values, this covers how keys depend on each other: a password may not stand in
    // the settings themselves, either a password file or a certificate is needed, a certificate
    // needs its key, and a user other than the shop is refused.
    struct {
        std::vector<std::pair<std::string, std::string>> keys;
        const char* reason;
    } cases[] = {
        {{{"url", "mqtt://broker.example.com"}, {"shop", "s1"}, {"password_file", "p"}}, "url ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}, {"password", "secret"}}, "password_file ="},
        {{{"url", "mqtts://b"}, {"shop", "S 1"}, {"password_file", "p"}}, "shop ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}}, "password_file = or cert ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}, {"cert", "c"}}, "cert = and key ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}, {"user", "s2"}, {"password_file", "p"}}, "user ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}, {"password_file", "p"}, {"keepalive", "0"}}, "keepalive ="},
        {{{"url", "mqtts://b"}, {"shop", "s1"}, {"password_file", "p"}, {"colour", "red"}}, "unknown key"},
        {{{"shop", "s1"}, {"password_file", "p"}}, "no url ="},
    };
    for (const auto& c : cases) {
        TFleetConfig config;
        std::string error;
        EXPECT_FALSE(ReadFleetConfig(Section(c.keys), config, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Run for every case, though it matters for the one that puts a password directly in the
        // settings.
        EXPECT_EQ(error.find("secret"), std::string::npos) << "the password in a message: " << error;
    }
}

TEST(FleetConfig, PasswordFileMustBeTheGatewaysAlone)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vartoki-fleet-pw-" + std::to_string(::getpid())))
            .string();
    {
        std::ofstream out(path);
        // Only the first line is the password, and its Windows line ending must not become part of
        // it.
        out << "s3cret-pw\r\nignored\n";
    }
    std::string password, error;
    ::chmod(path.c_str(), 0644);
    // Mode 0644 lets other accounts read the file, so it is refused before its password is used.
    // With 0600 the same file is accepted.
    EXPECT_FALSE(ReadPasswordFile(path, "the gateway", "[fleet] password_file =", password, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(ReadPasswordFile(path, "the gateway", "[fleet] password_file =", password, error)) << error;
    EXPECT_EQ(password, "s3cret-pw");
    // Truncating keeps the mode at 0600, so the refusal that follows is about the missing content
    // and not about permissions.
    std::ofstream(path, std::ios::trunc).close();
    EXPECT_FALSE(ReadPasswordFile(path, "the gateway", "[fleet] password_file =", password, error));
    EXPECT_NE(error.find("empty"), std::string::npos);
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
    std::filesystem::remove(path);
    // A file that does not exist is a failure too, not an empty password.
    EXPECT_FALSE(ReadPasswordFile(path, "the gateway", "[fleet] password_file =", password, error));
}

} // namespace
} // namespace vartoki

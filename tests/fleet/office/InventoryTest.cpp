/*
 * Checks that the inventory text is turned into broker settings, shops and groups, that names
 * resolve to lists of registers, and that misleading input is refused with an error that says why.
 * The parser gets its text directly together with a file name, which serves for relative paths and
 * for the start of error messages, so no file is read from disk. Durations are tested apart, as a
 * table of texts and seconds.
 */
#include "frontends/fleet/office/Inventory.h"

#include <gtest/gtest.h>

using namespace vartoki;

namespace {

// Mixes the allowed forms on purpose: registers split by spaces or by commas, and the group night
// filled from two sides, by the groups line of waw-01 and by its own section.
const char* Chain = R"ini(
[broker]
url = mqtts://broker.example.net:8883
user = head-office
password_file = secrets/password
ca = /etc/ssl/chain-ca.pem

[office]
ledger = ledger.sqlite
deadline = 2h

[shop waw-01]
registers = till1 till2
groups = north night

[shop krk-02]
registers = till1, till2, till3
groups = south

[shop gdn-03]
registers = till1

[group night]
members = krk-02/till3 gdn-03
)ini";

// Flattens targets to SHOP/REGISTER in the order given, so the comparisons below check the order
// as well as the content.
std::vector<std::string> Names(const std::vector<TTarget>& targets)
{
    std::vector<std::string> names;
    for (const TTarget& t : targets)
        names.push_back(t.Shop + "/" + t.Register);
    return names;
}

} // namespace

TEST(FleetInventory, ReadsBrokerShopsAndGroups)
{
    TInventory inv;
    std::string error;
    ASSERT_TRUE(ParseInventory(Chain, "/etc/vartoki-fleet/inventory.ini", inv, error)) << error;
    EXPECT_EQ(inv.Broker.Address.Host, "broker.example.net");
    EXPECT_EQ(inv.Broker.Address.Port, 8883);
    EXPECT_TRUE(inv.Broker.Address.Tls);
    // A relative path is joined to the inventory file's folder, not to the folder the program runs
    // in.
    EXPECT_EQ(inv.Broker.PasswordFile, "/etc/vartoki-fleet/secrets/password");
    EXPECT_EQ(inv.Ledger, "/etc/vartoki-fleet/ledger.sqlite");
    EXPECT_EQ(inv.DeadlineSeconds, 7200u);
    ASSERT_EQ(inv.Shops.size(), 3u);

    // Targets follow the order of the shops in the file. For night, the shop that joined by its
    // groups line comes first, then the section's members: one single register and one whole shop.
    struct {
        const char* Name;
        std::vector<std::string> Expected;
    } cases[] = {
        {"all",
         {"waw-01/till1", "waw-01/till2", "krk-02/till1", "krk-02/till2", "krk-02/till3", "gdn-03/till1"}},
        {"north", {"waw-01/till1", "waw-01/till2"}},
        {"night", {"waw-01/till1", "waw-01/till2", "krk-02/till3", "gdn-03/till1"}},
        {"krk-02", {"krk-02/till1", "krk-02/till2", "krk-02/till3"}},
        {"krk-02/till2", {"krk-02/till2"}},
    };
    for (const auto& c : cases) {
        std::vector<TTarget> targets;
        ASSERT_TRUE(inv.Resolve(c.Name, targets, error)) << c.Name << ": " << error;
        EXPECT_EQ(Names(targets), c.Expected) << c.Name;
    }
    std::vector<TTarget> targets;
    EXPECT_FALSE(inv.Resolve("west", targets, error));
    EXPECT_NE(error.find("\"west\" is no group"), std::string::npos) << error;
    EXPECT_FALSE(inv.Resolve("krk-02/till9", targets, error));
    EXPECT_NE(error.find("no register till9"), std::string::npos) << error;
}

TEST(FleetInventory, RefusesWhatWouldMislead)
{
    // Ends inside [shop a], so a line appended to it, such as "colour = red", becomes a key of
    // that shop. Text put before it keeps its own section.
    const std::string shop = "[office]\nledger = l.db\n[shop a]\nregisters = t1\n";
    struct {
        std::string Text;
        std::string Says;
    } cases[] = {
        {"[broker]\nurl = mqtts://b:8883\npassword = hunter2\n" + shop, "never goes in the inventory"},
        {"[broker]\nurl = mqtt://broker.example.net\n" + shop, "use mqtts://"},
        {"[broker]\nurl = http://b\n" + shop, "must start with mqtts://"},
        {"[broker]\nurl = mqtts://b:99999\n" + shop, "port"},
        {"[broker]\nurl = mqtts://b\ncert = c.pem\n" + shop, "cert = and key = go together"},
        {"[broker]\nurl = mqtts://b\n[shop Big]\nregisters = t1\n[office]\nledger = l\n", "no shop id"},
        {"[broker]\nurl = mqtts://b\n" + shop + "[shop a]\nregisters = t2\n", "given twice"},
        {"[broker]\nurl = mqtts://b\n" + shop + "groups = a\n", "which is a shop"},
        {"[broker]\nurl = mqtts://b\n" + shop + "[group g]\nmembers = b/t1\n", "no shop or SHOP/REGISTER"},
        {"[broker]\nurl = mqtts://b\n" + shop + "colour = red\n", "no key of a shop"},
        {"[broker]\nurl = mqtts://b\n[shop a]\nregisters = t1\n", "ledger = is missing"},
        {"[broker]\nurl = mqtts://b\n[office]\nledger = l\n[shop a]\nregisters = t1 t1\n", "twice"},
        {"[brokers]\nurl = mqtts://b\n" + shop, "no section"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a message left from the one before cannot satisfy the check.
        TInventory inv;
        std::string error;
        EXPECT_FALSE(ParseInventory(c.Text, "inv.ini", inv, error)) << c.Text;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text << "\n-> " << error;
        // rfind with position 0 matches only at the very beginning: the error has to start with
        // the file's name.
        EXPECT_EQ(error.rfind("inv.ini", 0), 0u) << error;
    }
    TInventory inv;
    std::string error;
    EXPECT_TRUE(ParseInventory("[broker]\nurl = mqtt://127.0.0.1:1884\n" + shop, "inv.ini", inv, error))
        << error;
    EXPECT_FALSE(inv.Broker.Address.Tls);
    EXPECT_EQ(inv.Broker.Address.Port, 1884);
}

TEST(FleetInventory, Durations)
{
    // A bare number means seconds, and 6h is 6 * 3600 = 21600. 999d would be 86313600 s, which
    // still fits 32 bits, so it is refused for being too long and not for overflowing.
    struct {
        const char* Text;
        bool Ok;
        std::uint32_t Seconds;
    } cases[] = {{"90", true, 90},     {"90s", true, 90}, {"15m", true, 900}, {"6h", true, 21600},
                 {"2d", true, 172800}, {"", false, 0},    {"h", false, 0},    {"1.5h", false, 0},
                 {"-3m", false, 0},    {"999d", false, 0}};
    for (const auto& c : cases) {
        std::uint32_t seconds = 0;
        EXPECT_EQ(ParseDuration(c.Text, seconds), c.Ok) << c.Text;
        // After a refusal the value of seconds is left open, so callers must look at the return
        // value first.
        if (c.Ok) {
            EXPECT_EQ(seconds, c.Seconds) << c.Text;
        }
    }
}

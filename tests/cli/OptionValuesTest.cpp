/*
 * Checks the option parsers shared by the programs: a listening address split into host and port,
 * a number held to a range, and the usage error text. Each parser returns whether the value was
 * good, and fills either its results or a message.
 */
#include "frontends/options/ProgramOptions.h"

#include <gtest/gtest.h>

namespace vartoki {
namespace {

// Every program reads --listen and its numbers through the same parsers, so one
// input gets one answer whichever program it is given to.
TEST(OptionValues, ListenAddresses)
{
    struct TCase {
        const char* Value;
        bool Ok;
        const char* Host;
        std::uint16_t Port;
        const char* Error; // a part of the message
    };
    // The last colon splits off the port, so ::1:2217 gives host ::1 and port 2217 even without
    // brackets; given brackets are taken off the host. Port 0 is allowed, and 65536 is the first
    // number too large for 16 bits.
    const TCase cases[] = {
        {"127.0.0.1:8757", true, "127.0.0.1", 8757, ""},
        {"[::1]:2217", true, "::1", 2217, ""},
        {"::1:2217", true, "::1", 2217, ""},
        {"localhost:0", true, "localhost", 0, ""},
        {"127.0.0.1:", false, "", 0, "--listen needs HOST:PORT or [IPv6]:PORT, not \"127.0.0.1:\""},
        {"8757", false, "", 0, "HOST:PORT"},
        {":8757", false, "", 0, "HOST:PORT"},
        {"[::1", false, "", 0, "HOST:PORT"},
        {"[]:2217", false, "", 0, "HOST:PORT"},
        {"127.0.0.1:65536", false, "", 0,
         "the port of --listen needs a number from 0 to 65535, not \"65536\""},
        {"127.0.0.1:80x", false, "", 0, "not \"80x\""},
    };
    for (const TCase& c : cases) {
        // Starting values that no good case expects, so a result left unset is noticed and a
        // refused value can be shown to leave the host alone.
        std::string host = "unchanged";
        std::uint16_t port = 1;
        std::string error;
        EXPECT_EQ(ParseListenOption(c.Value, host, port, error), c.Ok) << c.Value;
        if (c.Ok) {
            EXPECT_EQ(host, c.Host) << c.Value;
            EXPECT_EQ(port, c.Port) << c.Value;
        } else {
            EXPECT_NE(error.find(c.Error), std::string::npos) << c.Value << ": " << error;
            EXPECT_EQ(host, "unchanged") << c.Value;
        }
    }
}

TEST(OptionValues, NumbersWithinTheirRange)
{
    struct TCase {
        const char* Value;
        bool Ok;
        std::uint64_t Number;
    };
    // 0 and 3601 lie just outside the range. The twenty nines exceed the largest 64-bit number,
    // about 1.8 times 10 to the 19th, and must be refused, not wrapped round.
    const TCase cases[] = {{"1", true, 1},     {"3600", true, 3600}, {"0", false, 0},
                           {"3601", false, 0}, {"", false, 0},       {"-1", false, 0},
                           {"12s", false, 0},  {" 5", false, 0},     {"99999999999999999999", false, 0}};
    for (const TCase& c : cases) {
        // 7 lies within the range but is no case's number, so finding it again proves that a
        // failed parse wrote nothing.
        std::uint64_t number = 7;
        std::string error;
        EXPECT_EQ(ParseNumberOption("--keep", c.Value, 1, 3600, number, error), c.Ok) << c.Value;
        if (c.Ok) {
            EXPECT_EQ(number, c.Number);
        } else {
            EXPECT_EQ(error, std::string("--keep needs a number from 1 to 3600, not \"") + c.Value + "\"");
            EXPECT_EQ(number, 7u);
        }
    }
}

TEST(OptionValues, UsageErrorNamesTheHelp)
{
    EXPECT_EQ(UsageErrorText("vartoki-gateway", "--registers FILE is required"),
              "vartoki-gateway: --registers FILE is required\nTry 'vartoki-gateway --help'.\n");
}

} // namespace
} // namespace vartoki

// The command operations against vartoki-ecr-sim over RFC 2217, on the real clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "support/SimHarness.h"
#include "support/SimServerProcess.h"
#include <vartoki/base/Clock.h>

namespace vartoki {
namespace {

TEST(CommandJobsOverNetwork, ReportPowerOffStandardParametersAndMail)
{
    ASSERT_TRUE(SimServerReady());
    const char* parFile = "net-commands-par.txt";
    // A file left by an earlier run must not pass for the one this run reads.
    std::remove(parFile);
    // Port 0 lets the system choose a free port, which is then asked from the server.
    TSimServerProcess server({"--listen", "127.0.0.1:0", "--options", "report-ms=500,off-ms=100"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    TSimJobSetup setup;
    setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
    setup.Clock = &TRealClock::Instance();

    // The jobs share one server and run in order: the parameter read after the power-off also
    // needs the register to come on again with the new connection.
    struct TCase {
        std::string Params;
        std::int32_t Code;
    } cases[] = {
        {"/XJ/P1/J1", 0},
        {"/XO/P1", 0},
        {std::string("/XF/P1/F") + parFile, 0},
        {"/XM/P1", 0x1301},
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(c.Params, "", setup);
        EXPECT_EQ(r.Code, c.Code) << c.Params << "\n" << r.TranscriptText();
        EXPECT_TRUE(r.HasLine("KONIEC.")) << c.Params;
    }
    std::error_code error;
    EXPECT_GT(std::filesystem::file_size(parFile, error), 0u);
    std::remove(parFile);
    int status = server.Stop();
    // The server must end by itself with code 0; death by a signal fails the check too.
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(CommandJobsOverNetwork, DialStatusReadAndHangUpThroughTheModem)
{
    ASSERT_TRUE(SimServerReady());
    TSimServerProcess server({"--listen", "127.0.0.1:0", "--baud-pacing", "--options", "modem,dial-ms=300"});
    int port = server.Port();
    ASSERT_GT(port, 0);
    TSimJobSetup setup;
    setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
    setup.Clock = &TRealClock::Instance();
    TSimJobResult r = RunSimJob("/XS/P1/DT123456/H", "", setup);
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    for (const char* line : {"Odpowiedz modemu: 14", "Polaczony", "Rozlaczony"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.TranscriptText();
    // One selection on the wire shows that the status read went through at the first attempt,
    // without a retry over the dialled line. The literal is split so that the zeros do not join
    // the hex escape.
    EXPECT_EQ(r.SentAt("\x04\x04\x04"
                       "000001\x05")
                  .size(),
              1u);
    // The modem's escape sequence goes out once, for the single hang-up asked by /H.
    EXPECT_EQ(r.SentAt("+++").size(), 1u);
    int status = server.Stop();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
} // namespace vartoki

// RAM areas against vartoki-ecr-sim over RFC 2217 (real processes, real clock).

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/RamLines.h"
#include "support/SimServerProcess.h"
#include "support/TransferFixture.h"
#include <vartoki/base/Clock.h>

namespace vartoki::testing {
namespace {

// The value -1 is ruled out first because it is no wait status, and WEXITSTATUS means something
// only after WIFEXITED. A simulator killed by a signal therefore counts as a failure here.
bool StoppedCleanly(int status)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RamOverNetworkTest : public TTransferTest {
  protected:
    void SetUp() override
    {
        TTransferTest::SetUp();
        ASSERT_TRUE(SimServerReady());
    }
    TSimJobResult RunAt(int port, const std::string& params)
    {
        TSimJobSetup setup;
        setup.Port = "rfc2217:127.0.0.1:" + std::to_string(port);
        // The simulator is a separate process whose answers take real time, so the job's time has
        // to be real too.
        setup.Clock = &TRealClock::Instance();
        return Run(params, "", setup);
    }
};

TEST_F(RamOverNetworkTest, RoundTripsAndTheStateFile)
{
    std::string state = PathOf("register.state");
    struct TCase {
        const char* Area;
        std::vector<std::string> Lines;
    } cases[] = {{"C0", RamLinesC0()}, {"D8", RamLinesD8()}};
    {
        // Port 0 lets the system pick a free port, which sim.Port() then reports. The block closes
        // this run before the second simulator opens the same state file.
        TSimServerProcess sim({"--listen", "127.0.0.1:0", "--state", state});
        int port = sim.Port();
        ASSERT_GT(port, 0);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Area);
            WriteLines("out.txt", c.Lines);
            TSimJobResult sent = RunAt(port, std::string("/XD/P1/T") + c.Area + "/Fout.txt");
            ASSERT_EQ(sent.Code, 0) << sent.TranscriptText();
            TSimJobResult read = RunAt(port, std::string("/XU/P1/T") + c.Area + "/Fin.txt");
            ASSERT_EQ(read.Code, 0) << read.TranscriptText();
            EXPECT_EQ(ReadLines("in.txt"), c.Lines);
        }
        EXPECT_TRUE(StoppedCleanly(sim.Stop()));
    }
    // The next run of the simulator still holds what was sent.
    TSimServerProcess sim({"--listen", "127.0.0.1:0", "--state", state});
    int port = sim.Port();
    ASSERT_GT(port, 0);
    // The read goes into a new file, because in.txt still holds the D8 lines from the loop and
    // could not show what the second run returned.
    TSimJobResult read = RunAt(port, "/XU/P1/TC0/Fagain.txt");
    ASSERT_EQ(read.Code, 0) << read.TranscriptText();
    EXPECT_EQ(ReadLines("again.txt"), RamLinesC0());
    EXPECT_TRUE(StoppedCleanly(sim.Stop()));
}

TEST_F(RamOverNetworkTest, AnEarlyEndOfTheRegister)
{
    TSimServerProcess sim({"--listen", "127.0.0.1:0", "--options", "ram-early-end=2"});
    int port = sim.Port();
    ASSERT_GT(port, 0);
    TSimJobResult read = RunAt(port, "/XU/P1/TC0/Fc0.txt");
    EXPECT_EQ(read.Code, 0x2100) << read.TranscriptText();
    std::vector<std::string> lines = ReadLines("c0.txt");
    // The read ends with an error, yet the output file is complete: 32 lines of 64 hexadecimal
    // digits, or 32 bytes, each.
    ASSERT_EQ(lines.size(), 32u);
    // Line numbers start at 1, so lines[6] is numbered 007. It is all F while 006 before it is
    // not, which pins the place where the data stops.
    EXPECT_EQ(lines[6], "007," + std::string(64, 'F') + ",");
    EXPECT_NE(lines[5], "006," + std::string(64, 'F') + ",");
    EXPECT_TRUE(StoppedCleanly(sim.Stop()));
}

} // namespace
} // namespace vartoki::testing

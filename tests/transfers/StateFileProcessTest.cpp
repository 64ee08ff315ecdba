// vartoki-ecr-sim --state FILE keeps the register's files from one run of the
// simulator to the next (real processes, real clock, RFC 2217).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/SimServerProcess.h"
#include "support/TransferFixture.h"
#include <vartoki/base/Clock.h>

namespace vartoki::testing {
namespace {

// One run of the simulator that keeps its files in stateFile.
std::vector<std::string> SimulatorArgs(const std::string& stateFile)
{
    // Both runs in a test must get the same path here, as the file is all that links them.
    return {"--listen", "127.0.0.1:0", "--state", stateFile};
}

// A result of -1 carries no exit status, and death by a signal leaves no exit code to read, so
// both count as a failed stop.
bool StoppedCleanly(int status)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class StateFileProcessTest : public TTransferTest {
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
        setup.Clock = &TRealClock::Instance();
        return Run(params, "", setup);
    }
};

TEST_F(StateFileProcessTest, SendInOneRunReadInTheNext)
{
    // Codes and names already have their full widths of 14 and 16, so the lines can come back byte
    // for byte. The second name holds a byte above 0x7F, which must survive the transfer and the
    // state file.
    std::vector<std::string> lines = {" 0000000000001,Pierwszy        ,", " 0000000000002,Drugi "
                                                                          "\xBF"
                                                                          "ytni     ,"};
    WriteLines("out.txt", lines);
    std::string state = PathOf("register.state");
    {
        TSimServerProcess sim(SimulatorArgs(state));
        int port = sim.Port();
        ASSERT_GT(port, 0);
        TSimJobResult sent = RunAt(port, "/XD/P1/T31/AAE/Fout.txt/*");
        EXPECT_EQ(sent.Code, 0) << sent.TranscriptText();
        EXPECT_TRUE(StoppedCleanly(sim.Stop()));
    }
    // Checked on its own because the run above shows that the simulator also starts when the file
    // is missing.
    ASSERT_TRUE(std::filesystem::exists(state));
    {
        TSimServerProcess sim(SimulatorArgs(state));
        int port = sim.Port();
        ASSERT_GT(port, 0);
        // R1-2 keeps the read to the first two records, so the demonstration articles behind them
        // stay out of the comparison.
        TSimJobResult read = RunAt(port, "/XU/P1/T31/AAE/R1-2/Fin.txt");
        EXPECT_EQ(read.Code, 0) << read.TranscriptText();
        EXPECT_TRUE(StoppedCleanly(sim.Stop()));
    }
    // The demonstration articles were there too; ours have the lowest codes.
    EXPECT_EQ(ReadLines("in.txt"), lines);
}

TEST_F(StateFileProcessTest, BadStateFileIsNamedWithItsLineAndAnEmptyOneStartsTheDemonstration)
{
    std::string state = PathOf("register.state");
    WriteBytes("register.state", "VARTOKI-SIM-STATE 1\nfile 31 header 5\nrecord 1 0011\nend\n");
    {
        TSimServerProcess sim(SimulatorArgs(state));
        std::string line = sim.FirstLine();
        const std::string said = "vartoki-ecr-sim: cannot load the state file " + state +
                                 ": line 3: the record has 2 bytes, its file takes ";
        // rfind with position 0 matches only at the start of the line. The size that the file
        // takes is left out of the comparison.
        EXPECT_EQ(line.rfind(said, 0), 0u) << line;
        EXPECT_NE(line.find("mend or remove it"), std::string::npos) << line;
        int status = sim.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    // An empty file is no error, unlike a damaged one: the simulator starts and has an article to
    // read.
    WriteBytes("register.state", "");
    {
        TSimServerProcess sim(SimulatorArgs(state));
        int port = sim.Port();
        ASSERT_GT(port, 0);
        TSimJobResult read = RunAt(port, "/XU/P1/T31/AAE/R1-1/Fin.txt");
        EXPECT_EQ(read.Code, 0) << read.TranscriptText();
        EXPECT_EQ(ReadLines("in.txt").size(), 1u); // a demonstration article
        EXPECT_TRUE(StoppedCleanly(sim.Stop()));
    }
}

} // namespace
} // namespace vartoki::testing

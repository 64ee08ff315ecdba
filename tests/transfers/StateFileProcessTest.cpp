// vartoki-ecr-sim --state FILE keeps the register's files from one run of the
// simulator to the next (real processes, real clock, RFC 2217).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "TransferFixture.h"
#include "base/Clock.h"

namespace vartoki::testing {
namespace {

std::string ServerPath()
{
    const char* bin = std::getenv("VARTOKI_BIN");
    return bin ? std::string(bin) + "/vartoki-ecr-sim" : std::string();
}

// One run of the simulator; stopped with SIGTERM, killed if it hangs.
class TSimulatorRun {
public:
    explicit TSimulatorRun(const std::string& stateFile)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        std::string path = ServerPath();
        std::vector<std::string> args = {path, "--listen", "127.0.0.1:0", "--state", stateFile};
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
    }
    ~TSimulatorRun()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
    // The port of "... listening on HOST:PORT", 0 when the line does not come within 5 s.
    int Port()
    {
        std::string line;
        for (char c = 0;;) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0 || ::read(out, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        std::size_t colon = line.rfind(':');
        return line.find("listening on") != std::string::npos && colon != std::string::npos
                   ? std::atoi(line.c_str() + colon + 1)
                   : 0;
    }
    // True when the simulator ended by itself within 5 s of SIGTERM.
    bool Stop()
    {
        ::kill(pid, SIGTERM);
        for (int waited = 0; waited < 5000; waited += 10) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            ::usleep(10'000);
        }
        return false;
    }

private:
    pid_t pid = -1;
    int out = -1;
};

class StateFileProcessTest : public TTransferTest {
protected:
    void SetUp() override
    {
        TTransferTest::SetUp();
        if (ServerPath().empty() || ::access(ServerPath().c_str(), X_OK) != 0) {
            GTEST_SKIP() << "VARTOKI_BIN does not point at vartoki-ecr-sim";
        }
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
    std::vector<std::string> lines = {" 0000000000001,Pierwszy        ,", " 0000000000002,Drugi " "\xBF" "ytni     ,"};
    WriteLines("out.txt", lines);
    std::string state = PathOf("register.state");
    {
        TSimulatorRun sim(state);
        int port = sim.Port();
        ASSERT_GT(port, 0);
        TSimJobResult sent = RunAt(port, "/XD/P1/T31/AAE/Fout.txt/*");
        EXPECT_EQ(sent.Code, 0) << sent.TranscriptText();
        EXPECT_TRUE(sim.Stop());
    }
    ASSERT_TRUE(std::filesystem::exists(state));
    {
        TSimulatorRun sim(state);
        int port = sim.Port();
        ASSERT_GT(port, 0);
        TSimJobResult read = RunAt(port, "/XU/P1/T31/AAE/R1-2/Fin.txt");
        EXPECT_EQ(read.Code, 0) << read.TranscriptText();
        EXPECT_TRUE(sim.Stop());
    }
    // The demonstration articles were there too; ours have the lowest codes.
    EXPECT_EQ(ReadLines("in.txt"), lines);
}

}  // namespace
}  // namespace vartoki::testing

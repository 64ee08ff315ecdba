// A USB serial adapter pulled out in the middle of a job: the descriptor turns
// to EIO and hang-up, and the job must end on its own at once, never hang.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "TtyTestSupport.h"
#include "support/RecordingDisplay.h"
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/TtyBackend.h>

namespace vartoki {
namespace {

namespace fs = std::filesystem;

// The register at the far end of the pty: it accepts the selection and the
// read command, announces its answer, and is unplugged after unplugAfter
// bytes of its first message.
void Register(TPty& pty, std::size_t unplugAfter, std::atomic<bool>& done)
{
    const std::string message = "\x02"
                                "0/HDR1/12000005000000000101030F00";
    std::string heard;
    while (!done) {
        if (!WaitReadable(pty.Master(), 50)) continue;
        char buffer[256];
        ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
        if (n <= 0) return;
        heard.append(buffer, static_cast<std::size_t>(n));
        const char last = heard.back();
        if (last == '\x05' || last == '\r') {
            pty.Write("\x06"); // the selection, or the command: accepted
        } else if (last == '\x04') {
            pty.Write("\x05"); // the PC's EOT: the register has its answer ready
        } else if (last == '\x06') {
            pty.Write(message.substr(0, unplugAfter));
            pty.CloseMaster(); // pulled out
            return;
        } else {
            continue;
        }
        heard.clear();
    }
}

TEST(Unplug, JobEndsWithTheReadFailure)
{
    for (std::size_t unplugAfter : {std::size_t{0}, std::size_t{12}}) {
        SCOPED_TRACE(unplugAfter);
        TPty pty;
        char pattern[] = "/tmp/vartoki-unplug-XXXXXX";
        const fs::path dir = ::mkdtemp(pattern);
        TScriptedSys sys;
        sys.EmulateLines = true;
        sys.LineBits = DsrBit() | DcdBit();
        TTtyOptions options;
        options.LockDir = dir.string();
        options.Sys = &sys;

        testing::TRecordingDisplay display;
        TJobContext job(display, TRealClock::Instance());
        job.PortOpener = [&options](const std::string& device, TPortError& error) {
            return TTtyBackend::Open(device, error, options);
        };
        std::atomic<bool> done{false};
        std::thread reg(Register, std::ref(pty), unplugAfter, std::ref(done));

        const fs::path data = dir / "d.txt";
        const fs::path home = fs::current_path();
        fs::current_path(dir);
        std::int32_t code = 0;
        std::string message;
        RunJob(job, "/XU/P1/T12/AAB/Fd.txt/*", code, message, NoPortHandle, pty.SlavePath());
        fs::current_path(home);
        done = true;
        reg.join();

        // The lost line's code and one line, not the register's refusal and not a retried status read.
        EXPECT_EQ(code, 0x1001) << message;
        EXPECT_EQ(display.TimesOf("Blad odczytu z portu. Input/output error").size(), 1u);
        EXPECT_FALSE(display.TimesOf("KONIEC.").empty());
        fs::remove_all(dir);
    }
}

} // namespace
} // namespace vartoki

// Runs one job in process and prints its result: read_status [PARAMS [PORT]].
// Without arguments it reads the status of the built-in simulated register.
#include <cstdio>
#include <string>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace {

// Shows every display line on standard error, in UTF-8.
class TPrintingDisplay final : public vartoki::TKSVDisplay {
  public:
    vartoki::TJobContext* Job = nullptr;
    void ClearDisplay() override {}
    void SetTitle(const vartoki::TShortStr&) override {}
    void AddHistory(std::uint16_t) override {}
    void AddLine(const vartoki::TShortStr& text) override
    {
        std::fprintf(stderr, "%s\n", vartoki::ToUtf8(text.View(), Job->CodePages.Selected()).c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::string params = argc > 1 ? argv[1] : "/XS/P1";
    const std::string port = argc > 2 ? argv[2] : "sim";

    TPrintingDisplay display;
    vartoki::TJobContext job(display, vartoki::TRealClock::Instance());
    display.Job = &job;
    // "sim" and "sim:OPTIONS" reach the simulated register; other names the real ports.
    job.PortOpener = [&job](const std::string& device, vartoki::TPortError& error) {
        if (vartoki::IsSimDevice(device)) return vartoki::OpenSimBackend(device, job.Clock, error);
        return vartoki::OpenDefaultBackend(device, job.Clock, error);
    };

    std::int32_t code = 0;
    std::string message; // UTF-8; RunJob gives it in the job's standard (/L, Windows-1250 by default)
    vartoki::RunJobUtf8(job, params, code, message, vartoki::NoPortHandle, port);
    std::printf("%04X %s\n", static_cast<unsigned>(code) & 0xFFFF, message.c_str());
    std::printf("items: %s\n", job.RunLog.ResultText.Str().c_str());
    return code == 0 ? 0 : 1;
}

// Opening a network port (RFC 2217) on the loopback: how long the open takes
// against a port server that answers only the settings (baud rate, data size,
// parity, stop size) and leaves the control lines and the masks unanswered, as
// some servers do, compared with one that answers every command.
//
// An open is a TCP connect, the option negotiation and the settings: three
// round trips. Goal: no open waits for an answer that does not come, so the
// slowest open against either server stays below 100 ms.
//
//   rfc2217_open_bench [opens]     (default 50)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/Rfc2217TestServer.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>

using namespace vartoki;

namespace {

constexpr double GoalMs = 100.0;

struct TFigures {
    double MedianMs = 0;
    double MaxMs = 0;
    int Failures = 0;
};

TFigures TimeOpens(const TRfc2217TestServer::TOptions& options, int opens)
{
    TRfc2217TestServer server(options);
    TNullDisplay display;
    TJobContext job(display, TRealClock::Instance());
    job.PortName = server.Device();
    std::vector<double> times;
    TFigures figures;
    for (int i = 0; i < opens; ++i) {
        TSerialPort port(job);
        auto start = std::chrono::steady_clock::now();
        bool opened = port.Open(1, 19200, 7, 1, 'O', 0, 0);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!opened) ++figures.Failures;
        port.Close();
        server.WaitFor([](const TRfc2217TestServer::TState& s) { return !s.Connected; });
    }
    std::sort(times.begin(), times.end());
    figures.MedianMs = times[times.size() / 2];
    figures.MaxMs = times.back();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    TRfc2217TestServer::TOptions settingsOnly;
    settingsOnly.AnswerOnlySettings = true;
    settingsOnly.SendModemStateOnMask = false;
    TFigures partial = TimeOpens(settingsOnly, opens);
    TFigures full = TimeOpens(TRfc2217TestServer::TOptions{}, opens);
    std::printf("network port open on 127.0.0.1, %d opens each\n", opens);
    std::printf("  server answering only the settings: median %7.2f ms, max %7.2f ms, failures %d\n",
                partial.MedianMs, partial.MaxMs, partial.Failures);
    std::printf("  server answering every command:     median %7.2f ms, max %7.2f ms, failures %d\n",
                full.MedianMs, full.MaxMs, full.Failures);
    bool met = partial.Failures == 0 && full.Failures == 0 && partial.MaxMs < GoalMs && full.MaxMs < GoalMs;
    std::printf("  %s (goal: every open below %.0f ms)\n", met ? "goals met" : "GOALS MISSED", GoalMs);
    return met ? 0 : 1;
}

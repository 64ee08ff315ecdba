// vartoki: runs one job on a SHARP ER-A457P cash register from the command line.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontends/cli/CommandLine.h"
#include "frontends/cli/ConsoleDisplay.h"
#include "frontends/cli/Explain.h"
#include "frontends/cli/PanelDisplay.h"
#include "frontends/cli/ParamsExplain.h"
#include "frontends/cli/PortHint.h"
#include "frontends/cli/PortList.h"
#include "frontends/cli/ResultFormat.h"
#include "frontends/cli/SimHelp.h"
#include "frontends/cli/TerminalPanel.h"
#include "frontends/common/LineInfo.h"
#include "frontends/common/TimerSlack.h"
#include "frontends/options/ProgramOptions.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/TraceFile.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FileJournal.h>
#include <vartoki/jobcontrol/PortItem.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

using namespace vartoki;

namespace {

// Set while RunJob is at work and null otherwise; the signal handler reads it to find the display
// that takes the stop request.
std::atomic<TKSVDisplay*> runningDisplay{nullptr};
// True from just before the panel starts until it has stopped, so that the handler does not write
// its message across the panel.
std::atomic<bool> panelShown{false};
// Counts SIGINT, SIGTERM and SIGHUP together: a SIGTERM after a Ctrl-C is already the second one.
volatile std::sig_atomic_t interrupts = 0;
// Zero until a signal comes; main reads it after the job to choose between a plain return and an
// end by that signal.
volatile std::sig_atomic_t firstSignal = 0;

// Ends the process by the signal with its default action, so that a calling
// shell sees the job killed (130 for SIGINT, 143 for SIGTERM) and stops its
// loop. Safe in a signal handler.
[[noreturn]] void EndBySignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A signal is blocked while its own handler runs. Without the unblocking, raise would leave it
    // pending and the process would go on to _exit, so the shell would see an ordinary exit
    // status.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // not reached: the default action of these signals ends the process
}

// The first Ctrl-C, SIGTERM or SIGHUP asks the job to stop, so the line is
// released; a second one ends the program at once. The panel shows the stop
// itself; its terminal is restored before an exit.
void OnInterrupt(int signal)
{
    interrupts = interrupts + 1;
    if (interrupts >= 2) {
        TTerminalPanel::RestoreFromSignal();
        EndBySignal(signal);
    }
    if (firstSignal == 0) firstSignal = signal;
    if (TKSVDisplay* display = runningDisplay.load()) display->RequestStop();
    if (panelShown.load()) return;
    static const char keyboard[] = "vartoki: stopping the job (Ctrl-C again to quit at once)\n";
    static const char request[] = "vartoki: stopping the job on a request to end\n";
    const bool fromKeyboard = signal == SIGINT;
    // Uses write and not stdio, which must not be called in a signal handler. The 1 taken off the
    // size leaves out the closing null byte.
    ssize_t ignored = ::write(STDERR_FILENO, fromKeyboard ? keyboard : request,
                              (fromKeyboard ? sizeof keyboard : sizeof request) - 1);
    (void)ignored;
}

// Standard output gets nothing but port lines, so a script can read it; the remarks go to standard
// error. An empty list still counts as success, while a build that cannot list ports gives 1.
int ListPorts()
{
    if (!PortListingAvailable()) {
        std::fprintf(stderr, "vartoki: this build lists no ports (it was built without libudev); "
                             "ls -l /dev/serial/by-id shows the USB ones\n");
        return 1;
    }
    std::vector<TPortInfo> ports = ListSerialPorts();
    if (ports.empty()) {
        std::fprintf(stderr, "vartoki: no serial ports found\n");
        return 0;
    }
    for (const TPortInfo& port : ports)
        std::printf("%s\n", PortListLine(port).c_str());
    return 0;
}

// Gives 0 for result code 0, 1 for any other code and 2 when the trace file cannot be opened, in
// which case the job is not started.
int Run(const TCommandLine& line)
{
    // A terminal gets the live panel; anything else, or --plain, the lines one by one.
    int columns = line.Plain ? 0 : TTerminalPanel::FittingColumns(STDERR_FILENO);
    // One of the two is made and the other stays null. Both are declared before the job, which
    // holds a reference to the display, so they outlive it.
    std::unique_ptr<TConsoleDisplay> console;
    std::unique_ptr<TPanelDisplay> panelDisplay;
    if (columns > 0)
        panelDisplay = std::make_unique<TPanelDisplay>(std::min(PanelMaxCells, columns - 3));
    else
        console = std::make_unique<TConsoleDisplay>(stderr);
    TKSVDisplay& display = panelDisplay ? static_cast<TKSVDisplay&>(*panelDisplay) : *console;
    TJobContext job(display, TRealClock::Instance());
    if (panelDisplay)
        panelDisplay->SetJob(&job);
    else
        console->SetJob(&job);

    std::string failedDevice;
    int failedErrno = 0;
    // Notes the device and the error number of a failed opening on its way through, because the
    // hint after the job needs both. The locals are captured by reference, which holds as long as
    // the job runs inside this function. If several openings fail, the last one is kept.
    job.PortOpener = [&job, &failedDevice, &failedErrno](const std::string& device, TPortError& error) {
        std::unique_ptr<ISerialBackend> backend = OpenAnyBackend(device, job.Clock, error, job.Stop());
        if (!backend) {
            failedDevice = device;
            failedErrno = error.Code;
        }
        return backend;
    };

    // Run owns the trace file; the job gets a plain pointer to it.
    std::unique_ptr<TTraceFile> trace;
    if (line.TraceFile) {
        trace = std::make_unique<TTraceFile>(*line.TraceFile, job.Clock);
        if (!trace->IsOpen()) {
            std::fprintf(stderr, "vartoki: cannot write the trace file %s: %s\n", line.TraceFile->c_str(),
                         std::strerror(trace->Error()));
            return 2;
        }
        job.Trace = trace.get();
    }

    // With a panel the title goes into its caption instead.
    if (line.Title && !panelDisplay) std::fprintf(stderr, "== %s\n", line.Title->c_str());

    // The flags stay zero, so SA_RESTART is not set and a blocking system call that a signal
    // interrupts can return with EINTR.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    // Declared after the display it draws from, so it is destroyed first.
    std::unique_ptr<TTerminalPanel> panel;
    if (panelDisplay) {
        TPanelView view;
        view.Caption = "VARTOKI " + std::string(ProgramVersion);
        if (line.Title) view.Caption += " - " + *line.Title;
        view.LineInfo = LineInfoText(LineInfoOf(line.Params, line.Port));
        panel = std::make_unique<TTerminalPanel>(STDERR_FILENO, *panelDisplay, std::move(view));
    }

    display.BeginRun();
    // From here until the reset after RunJob a signal can reach the job through its display.
    runningDisplay = &display;
    if (panel) {
        // Set before Start, so a signal that comes during the start does not print over the first
        // frame.
        panelShown = true;
        panel->Start();
    }
    std::int32_t code = 0;
    std::string message;
    // The port from the command line is joined to the parameters and also handed over by itself;
    // code and message come back through the references.
    RunJob(job, WithPortItem(line.Params, line.Port), code, message, NoPortHandle, line.Port);
    runningDisplay = nullptr;
    if (panel) {
        // The panel has to give the terminal back before the result is printed, or the output
        // would mix with its frames. The flag falls after Stop for the same reason.
        panel->Stop();
        panelShown = false;
    }

    // The message is in the code page the job has selected, so it is converted after the job, when
    // that choice is made. The result text below is converted from Latin 2 instead.
    std::string messageUtf8 = ToUtf8(message, job.CodePages.Selected());
    std::string hint = PermissionHint(failedDevice, failedErrno);
    if (line.Json) {
        std::string items = ToUtf8(job.RunLog.ResultText.View(), cpLatin2);
        std::vector<std::string> details;
        // Details go out for a failed job alone. The permission hint comes last among them and is
        // also printed to standard error below.
        if (code != 0) {
            for (const TShortStr& detail : job.ErrorState.Details)
                details.push_back(ToUtf8(detail.View(), job.CodePages.Selected()));
            if (!hint.empty()) details.push_back(hint);
        }
        std::printf(
            "%s\n",
            ResultJson(code, messageUtf8, items, job.ErrorState.FileLine, details, &job.LineStats).c_str());
    } else {
        std::printf("%s\n", ResultLine(code, messageUtf8).c_str());
    }
    // Flushed before the hint, so that the result comes first when both streams go to the same
    // place.
    std::fflush(stdout);
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
    return code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    TightenTimerSlack();
    std::vector<std::string> args(argv + 1, argv + argc);
    TCommandLine line;
    std::string error;
    if (!ParseCommandLine(args, line, error)) {
        std::fputs(UsageErrorText("vartoki", error).c_str(), stderr);
        return UsageExitStatus;
    }
    // Each action but RunJob returns from inside the switch, so a help or explain call touches
    // neither the data files nor the port.
    switch (line.Action) {
    case TCommandLine::TAction::Help:
        std::printf("%s\n%s", HelpText().c_str(), SimOptionsHelp().c_str());
        return 0;
    case TCommandLine::TAction::Version:
        std::printf("vartoki %s\n", ProgramVersion);
        return 0;
    case TCommandLine::TAction::ListPorts:
        return ListPorts();
    case TCommandLine::TAction::Explain: {
        std::optional<std::uint16_t> code = ParseResultCode(line.ExplainCode);
        if (!code) {
            std::fputs(UsageErrorText("vartoki", "--explain takes a code of four hexadecimal digits, as "
                                                 "vartoki prints it (1100, 0702)")
                           .c_str(),
                       stderr);
            return UsageExitStatus;
        }
        // An unknown code still prints the text it gets, but the exit status 1 tells a script that
        // it was not found.
        bool known = false;
        std::printf("%s", ExplainText(*code, known).c_str());
        return known ? 0 : 1;
    }
    case TCommandLine::TAction::ExplainParams: {
        bool known = false;
        std::printf("%s", ExplainParamsText(line.Params, known).c_str());
        return known ? 0 : 1;
    }
    case TCommandLine::TAction::RunJob:
        break;
    }
    // A copy over a data file that a killed job left cut is put back first.
    RecoverDataFiles(TFileCalls::Default());
    const int status = Run(line);
    // Stopped by a signal: the line is released, the result printed and the trace file
    // closed; end by the signal.
    if (firstSignal != 0) {
        // An end by signal skips the flush of a normal exit, so output still in the buffers would
        // be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        EndBySignal(firstSignal);
    }
    return status;
}

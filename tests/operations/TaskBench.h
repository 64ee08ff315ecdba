#pragma once
// One job context on a virtual clock with its link, for running a single
// task under a machine the way the run driver does. The far end is the
// simulated register ("sim:" + options) or a scripted register.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/RecordingDisplay.h"
#include "support/ScriptedRegister.h"
#include "support/TranscriptTrace.h"
#include <vartoki/base/Clock.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/Link.h>
#include <vartoki/operations/Task.h>
#include <vartoki/protocol/ProtocolMachine.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki::testing {

class TTaskBench {
  public:
    // Against the simulated register with the given options.
    explicit TTaskBench(std::string_view simOptions = "") : clock(ownClock)
    {
        job.PortName = simOptions.empty() ? std::string("sim") : "sim:" + std::string(simOptions);
        job.PortOpener = [this](const std::string& device, TPortError& error) {
            return OpenSimBackend(device, clock, error);
        };
        Open();
    }
    // Against a scripted register that runs on clock.
    TTaskBench(TVirtualClock& sharedClock, TScriptedRegister& reg) : clock(sharedClock)
    {
        job.PortName = "scripted";
        job.PortOpener = reg.Opener();
        Open();
    }
    ~TTaskBench() { link.LinkClose(); }

    void SetParams(std::string_view text) { job.Params.Parse(text); }

    // task Init, machine Init, Step until done, AfterRun, machine Done, task Done.
    // True when the exchange succeeded.
    bool Run(TProtocolMachine& machine, TTask& task, std::int32_t registerNumber = 1)
    {
        if (!link.Port().IsOpen()) link.LinkOpen(1, 0, 0, 19200);
        bool started = task.Init(registerNumber, job.Params) && machine.Init(&task);
        while (started && !machine.IsDone())
            machine.Step();
        bool ok = started && !machine.IsFailed() && !task.IsFailed();
        task.AfterRun();
        machine.Done();
        task.Done();
        return ok;
    }

    // The frames the PC sent, each as its text after STX and sequence digit, with the check digits.
    std::vector<std::string> SentTexts() const
    {
        std::vector<std::string> out;
        for (const TTranscriptEvent& e : trace.Events()) {
            if (e.Kind != TTranscriptEvent::TKind::Tx) continue;
            const std::string& b = e.Bytes;
            for (std::size_t start = b.find('\x02'); start != std::string::npos;
                 start = b.find('\x02', start + 1)) {
                std::size_t end = b.find('\r', start);
                if (end != std::string::npos) out.push_back(b.substr(start, end - start + 1));
            }
        }
        return out;
    }

    TVirtualClock ownClock;
    TVirtualClock& clock;
    TRecordingDisplay display{clock};
    TJobContext job{display, clock};
    TTranscriptTrace trace{clock};
    TLink link{job};

  private:
    // The link opens with the first Run.
    void Open()
    {
        job.Trace = &trace;
        display.BeginRun();
    }
};

// The whole content of a file, "" when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file name for a test, in the working directory (a value of /F cannot
// hold a slash); the file is removed when the test program ends.
inline std::string WorkFile(const std::string& name)
{
    static std::vector<std::string> names;
    static const int removal = std::atexit([] {
        for (const std::string& made : names)
            std::remove(made.c_str());
    });
    (void)removal;
    names.push_back("vartoki_ops_" + name);
    return names.back();
}

} // namespace vartoki::testing

#pragma once
// RunJob on a virtual clock against a scripted register.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/AbortingClock.h"
#include "support/RecordingDisplay.h"
#include "support/ScriptedRegister.h"
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki::testing {

class DriverFixture : public ::testing::Test {
  protected:
    DriverFixture() : display(clock), abortingClock(clock, display), job(display, abortingClock), reg(clock)
    {
        job.PortOpener = reg.Opener();
        display.BeginRun();
        // A job that never ends is stopped after an hour of virtual time, so a fault fails the test.
        abortingClock.AbortAtMs = 3600 * 1000;
    }

    std::int32_t Run(const std::string& params)
    {
        RunJob(job, params, code, message, NoPortHandle, "");
        return code;
    }

    // Status attempts and other exchanges: each one raises DTR once.
    std::size_t Exchanges() const { return reg.Transcript().TimesOf("DTR on").size(); }
    std::vector<std::int64_t> DtrOnTimes() const { return reg.Transcript().TimesOf("DTR on"); }
    std::string Dump() const { return reg.Transcript().Dump(); }
    // The error line of a code, as the display shows it.
    bool ShowsErrorLine(std::uint16_t errorCode) const
    {
        char head[16];
        std::snprintf(head, sizeof head, "-= %04X ", errorCode);
        for (const auto& line : display.Lines)
            if (line.Text.rfind(head, 0) == 0) return true;
        return false;
    }

    TVirtualClock clock;
    TRecordingDisplay display;
    TAbortingClock abortingClock;
    TJobContext job;
    TScriptedRegister reg;
    std::int32_t code = 12345;
    std::string message;
};

} // namespace vartoki::testing

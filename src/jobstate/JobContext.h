#pragma once
// The state of the module: the one Params, ErrorState and run log, the code
// pages and the job-wide values. One context serves one job at a time; values
// that live between jobs (result text, log file name, modem command, code
// pages) stay in it. Only the worker thread of the current job touches it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/base/ShortStr.h>
#include <vartoki/base/StopToken.h>
#include <vartoki/base/Version.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FileCalls.h>
#include <vartoki/jobstate/ErrorState.h>
#include <vartoki/jobstate/Param.h>
#include <vartoki/jobstate/RunLog.h>
#include <vartoki/link/LineHost.h>
#include <vartoki/link/Modem.h>

namespace vartoki {

class ITrace;

inline constexpr const char* ProgramName = "VARTOKI";
inline constexpr const char* BuildStamp = "15:45   8/ 2/2002 (Pi\xA5tek)"; // CP852

class TJobContext final : public ILineHost, public IModemHost {
    // The job's time: the clock given, or simulated time while a port asks for it.
    TJobClock jobClock;
    TShortStr lastLine;
    std::uint64_t linesShown = 0;

  public:
    TJobContext(TKSVDisplay& display, IClock& clock);
    TJobContext(const TJobContext&) = delete;
    TJobContext& operator=(const TJobContext&) = delete;

    // Display routines; every one forwards to the sink.
    void DisplayClear() { Display.ClearDisplay(); }
    void DisplayLine(const TShortStr& text)
    {
        lastLine = text;
        ++linesShown;
        Display.AddLine(text);
    }
    // The last line shown with DisplayLine, and how many were shown: what a step that failed said.
    const TShortStr& LastLine() const { return lastLine; }
    std::uint64_t LinesShown() const { return linesShown; }
    void DisplayTitle(const TShortStr& text) { Display.SetTitle(text); }
    void DisplayHistory(std::uint16_t code) { Display.AddHistory(code); }
    void DisplayFinish() { Display.EndRun(); }
    void HistoryMark(std::uint16_t code) { DisplayHistory(code); }
    bool AbortRequested() const { return Display.AbortRequested.load(); }
    // The operator's stop, for the serial line; its Again is the second stop.
    TStopToken Stop() const { return TStopToken(Display.AbortRequested, Display.AbortAtOnce); }
    // Every wait of a job: sleeps on the job's clock and ends early once the
    // operator asks to stop (false then); 0 marks a step and does not wait.
    bool SleepMs(std::uint32_t ms) { return SleepUnlessStopped(Clock, ms, Display.AbortRequested); }

    // The one way a layer sets or clears the job's outcome; ErrorState is for reading it.
    IJobErrors& Errors() { return ErrorState; }

    // Program texts (CP852) to the job's standard.
    TShortStr FromLatin2Chars(const TShortStr& text) const { return CodePages.FromLatin2Chars(text); }

    // The serial line's view of the job.
    IClock& LineClock() override { return Clock; }
    TStopToken LineStop() const override { return Stop(); }
    ITrace* LineTrace() const override { return Trace; }
    TPortChoice LinePort() const override
    {
        return TPortChoice{PortName, PortHandle, &PortOpener, ModelIndex};
    }
    void LineText(const TShortStr& text) override { DisplayLine(text); }
    void LineMark(std::uint16_t code) override { HistoryMark(code); }
    TLineStats& LineCounters() override { return LineStats; }
    // The modem's.
    void ModemText(const TShortStr& text) override { DisplayLine(FromLatin2Chars(text)); }
    void ModemFailure(std::uint16_t code) override;
    const TShortStr& ModemInitCommand() const override { return ModemInit; }

    TKSVDisplay& Display;
    IClock& Clock; // the job's clock over the one given; a port may switch it to simulated time
    TParam Params;
    TErrorState ErrorState;
    TRunLog RunLog;
    TCodePages CodePages;
    // What the line of the current job went through; reset when a job starts.
    TLineStats LineStats;

    bool QuietMode = false;
    std::string PortName;
    int PortHandle = NoPortHandle; // a descriptor the caller opened; never closed by the module
    bool PlusMode = false;
    std::uint8_t ModelIndex = 7;
    std::uint8_t ModelVariant = 2;
    TShortStr ModemInit; // set to the built-in command at construction

    // How device names become serial backends; empty selects the link's default (ttys and rfc2217).
    TPortOpener PortOpener;
    // The system calls of the data files; null selects the plain ones.
    TFileCalls* FileCalls = nullptr;
    // Protocol trace for technicians; null when off.
    ITrace* Trace = nullptr;
};

} // namespace vartoki

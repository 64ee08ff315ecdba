#pragma once
// The abstract display sink: everything the operator sees leaves the core here.
// Texts are bytes already in the job's Polish-letter standard; codes are 16-bit.

#include <atomic>
#include <cstdint>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

// History mark codes.
constexpr std::uint16_t MarkSent = 0x0900;     // + byte below 0x20 sent
constexpr std::uint16_t MarkReceived = 0x0E00; // + byte below 0x20 received
constexpr std::uint16_t MarkLine = 0x0B41;     // + line (0 DTR, 1 RTS) + 32 when raised

class TKSVDisplay {
  public:
    virtual ~TKSVDisplay() = default;

    virtual void ClearDisplay() = 0;
    virtual void AddLine(const TShortStr& text) = 0;
    virtual void SetTitle(const TShortStr& text) = 0;
    virtual void AddHistory(std::uint16_t code) = 0;
    // Data file lines done so far of total (0: not known, as in a read); for
    // sinks that show counts and rates. Shows nothing by default.
    virtual void ShowProgress(std::int32_t /*done*/, std::int32_t /*total*/) {}

    // Clears the stop request, marks the job running and clears the output.
    virtual void BeginRun();
    // Title "KONIEC", four end marks, job no longer running.
    virtual void EndRun();

    // The operator's stop: the first sets AbortRequested, any further one
    // AbortAtOnce. Lock-free, so a signal handler may call it.
    void RequestStop()
    {
        if (AbortRequested.exchange(true)) AbortAtOnce.store(true);
    }

    // Set by the operator's stop request, cleared by BeginRun, polled by the job.
    std::atomic<bool> AbortRequested{false};
    // Set by a second stop request: the waits that release the line after the
    // first are cut short too. Cleared by BeginRun.
    std::atomic<bool> AbortAtOnce{false};
    // Set by BeginRun, cleared by EndRun.
    std::atomic<bool> DisplayActive{false};
};

// A sink that shows nothing.
class TNullDisplay final : public TKSVDisplay {
  public:
    void ClearDisplay() override {}
    void AddLine(const TShortStr&) override {}
    void SetTitle(const TShortStr&) override {}
    void AddHistory(std::uint16_t) override {}
};

} // namespace vartoki

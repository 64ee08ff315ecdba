// The operator's stop ends every kind of job within 1.5 s, whatever the job
// is doing at that moment: waiting before or between status attempts, opening
// the line, waiting for a repetition, closing the exchange or dialling. The
// stop is pressed on the virtual clock in the middle of whatever sleep spans
// that moment, as a real press would come.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SimHarness.h"
#include <vartoki/base/Clock.h>
#include <vartoki/base/Display.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {
namespace {

constexpr std::int32_t Aborted = 0xFFF1;
// The step in hand ends (a serial read in progress at its next look at the stop, 20 ms at
// most), then the line's release follows: 1450 ms at most.
constexpr std::int64_t StopBudgetMs = 1500;
constexpr std::int64_t Never = -1;

// A virtual clock that presses the stop at PressAtMs, also in the middle of a sleep.
class TStopClock final : public IClock {
  public:
    explicit TStopClock(std::int64_t pressAtMs) : pressAt(pressAtMs) {}

    std::int32_t TickCount() override { return inner.TickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        std::int64_t now = inner.Now();
        if (display != nullptr && pressedAt == Never && pressAt != Never && now + ms >= pressAt) {
            std::int64_t before = std::max<std::int64_t>(pressAt - now, 0);
            inner.Advance(before);
            pressedAt = inner.Now();
            display->AbortRequested = true;
            inner.Advance(static_cast<std::int64_t>(ms) - before);
            return;
        }
        inner.Sleep(ms);
    }

    TKSVDisplay* display = nullptr;
    std::int64_t pressedAt = Never;

  private:
    TVirtualClock inner;
    std::int64_t pressAt;
};

struct TStopRun {
    TSimJobResult Result;
    std::int64_t PressedAt = Never;
};

TStopRun RunWithStopAt(const std::string& params, const std::string& options, std::int64_t pressAt)
{
    ResetSimRegisters();
    TStopClock clock(pressAt);
    TSimJobSetup setup;
    setup.Clock = &clock;
    setup.Prepare = [&clock](TJobContext& job) { clock.display = &job.Display; };
    TStopRun run;
    run.Result = RunSimJob(params, options, setup);
    run.PressedAt = clock.pressedAt;
    return run;
}

// The control line as the job left it: DTR never raised, or dropped last.
bool DtrLeftDown(const TSimJobResult& r)
{
    for (auto e = r.Transcript.rbegin(); e != r.Transcript.rend(); ++e)
        if (e->Kind == '~' && e->Text.rfind("DTR ", 0) == 0) return e->Text == "DTR off";
    return true;
}

bool PortClosedLast(const TSimJobResult& r)
{
    return !r.Transcript.empty() && r.Transcript.back().Kind == '#' &&
           r.Transcript.back().Text.rfind("close ", 0) == 0;
}

std::int64_t LastReceivedAt(const TSimJobResult& r)
{
    std::int64_t at = 0;
    for (const TSimTranscriptEntry& e : r.Transcript)
        if (e.Kind == '<') at = e.AtMs;
    return at;
}

struct TStopCase {
    const char* Name;
    const char* Params;
    const char* Options;
    // A job that never ends by itself is pressed at moments up to this time; 0: the job ends alone.
    std::int64_t EndlessUpToMs;
};

// Presses never come closer than this to each other, and no job gets more than MaxPresses.
constexpr std::int64_t PressSpacingMs = 97;
constexpr std::size_t MaxPresses = 90;

class StopTiming : public ::testing::TestWithParam<TStopCase> {
  protected:
    void SetUp() override
    {
        // Parameter values cannot hold a slash: the data files live in a scratch folder.
        dir = std::filesystem::temp_directory_path() /
              ("vartoki-stop-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir);
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // The file a table send reads: what the register holds.
        ResetSimRegisters();
        ASSERT_EQ(RunSimJob("/XU/P1/T12/AAB/Fsend.txt").Code, 0);
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::current_path(home, error);
        std::filesystem::remove_all(dir, error);
        ResetSimRegisters();
    }

    std::filesystem::path dir;
    std::filesystem::path home;
    static inline int counter = 0;
};

TEST_P(StopTiming, EveryMomentEndsWithinASecondWithTheLineReleased)
{
    const TStopCase& c = GetParam();
    std::int64_t upTo = c.EndlessUpToMs;
    std::int32_t ownCode = Aborted;
    // Past the last read of a job that ends by itself its outcome may stand (the
    // exchange was over); anything earlier must be the stop's.
    std::int64_t settledFrom = upTo;
    if (upTo == 0) {
        TStopRun reference = RunWithStopAt(c.Params, c.Options, Never);
        ASSERT_NE(reference.Result.Code, Aborted);
        ownCode = reference.Result.Code;
        upTo = reference.Result.ElapsedMs;
        settledFrom = LastReceivedAt(reference.Result) - 400;
    }
    std::int64_t spacing =
        std::max<std::int64_t>(PressSpacingMs, upTo / static_cast<std::int64_t>(MaxPresses));
    std::int64_t slowest = 0;
    for (std::int64_t at = 13; at < upTo; at += spacing) {
        SCOPED_TRACE("stop pressed at " + std::to_string(at) + " ms");
        TStopRun run = RunWithStopAt(c.Params, c.Options, at);
        const TSimJobResult& r = run.Result;
        ASSERT_NE(run.PressedAt, Never) << r.TranscriptText();
        std::int64_t stopToEnd = r.ElapsedMs - run.PressedAt;
        slowest = std::max(slowest, stopToEnd);
        EXPECT_LE(stopToEnd, StopBudgetMs) << r.TranscriptText();
        if (at < settledFrom)
            EXPECT_EQ(r.Code, Aborted) << r.TranscriptText();
        else
            EXPECT_TRUE(r.Code == Aborted || r.Code == ownCode) << std::hex << r.Code;
        if (r.Code == Aborted) {
            EXPECT_EQ(r.Message, "Transmisja przerwana przez u\xBFytkownika"); // Windows-1250
            EXPECT_TRUE(DtrLeftDown(r)) << r.TranscriptText();
            EXPECT_TRUE(r.HasLine("KONIEC."));
        }
        EXPECT_TRUE(PortClosedLast(r)) << r.TranscriptText();
        if (HasFailure()) break;
    }
    RecordProperty("SlowestStopToEndMs", std::to_string(slowest));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StopTiming,
    ::testing::Values(TStopCase{"Status", "/XS/P1", "", 0},
                      TStopCase{"Report", "/XJ/P1/J1", "report-ms=3000", 0},
                      TStopCase{"PowerOff", "/XO/P1", "", 0},
                      TStopCase{"TableRead", "/XU/P1/T12/AAB/Fread.txt", "", 0},
                      TStopCase{"TableSend", "/XD/P1/T12/AAB/Fsend.txt", "", 0},
                      TStopCase{"ModemDial", "/XS/P1/DT123456", "modem", 0},
                      TStopCase{"ModemDialUnanswered", "/XS/P1/DT123456", "modem,dial-silent", 8000},
                      TStopCase{"RegisterOffEndlessStatus", "/XS/P1/Y", "nodsr", 12000},
                      TStopCase{"PaperOut", "/XO/P1", "no-ack=0", 14000},
                      TStopCase{"SelectionIgnored", "/XS/P1", "ignore-select", 20000}),
    [](const ::testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace vartoki

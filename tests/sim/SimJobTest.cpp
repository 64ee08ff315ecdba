// Whole jobs through RunJob against the in-process register, on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/SimHarness.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {
namespace {

struct SimJob : ::testing::Test {
    void SetUp() override { ResetSimRegisters(); }
    void TearDown() override { ResetSimRegisters(); }
};

std::size_t CountTranscript(const TSimJobResult& r, char kind, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(r.Transcript.begin(), r.Transcript.end(),
                      [&](const auto& e) { return e.Kind == kind && e.Text == text; }));
}

TEST_F(SimJob, StatusReadSucceeds)
{
    TSimJobResult r = RunSimJob("/XS/P1");
    EXPECT_EQ(r.Code, 0) << r.Message << "\n" << r.TranscriptText();
    EXPECT_EQ(r.Message, "");
    // Windows-1250, the default standard: "proszę czekać".
    EXPECT_TRUE(r.HasTitle(" Transmisja - Czytam status - prosz\xEA czeka\xE6..."));
    EXPECT_TRUE(r.HasLine("KONIEC."));
    EXPECT_TRUE(r.HasTitle("KONIEC."));
    EXPECT_EQ(r.SentAt("\x04\x04\x04"
                       "000001\x05")
                  .size(),
              1u);
    EXPECT_EQ(r.SentAt("\x02"
                       "0/99-00/73\r")
                  .size(),
              1u);
    // One exchange: 200 ms before DTR, 20 ms DSR, 300 ms before the selection,
    // some 10 ms of bytes, 100 ms before EOT and ACK, 1000 ms at the end.
    EXPECT_GT(r.ElapsedMs, 1700);
    EXPECT_LT(r.ElapsedMs, 2000);
}

struct TOutcome {
    const char* Params;
    const char* Options;
    std::int32_t Code;
};

class SimJobOutcome : public ::testing::TestWithParam<TOutcome> {
  protected:
    void SetUp() override { ResetSimRegisters(); }
    void TearDown() override { ResetSimRegisters(); }
};

TEST_P(SimJobOutcome, EndsWithTheExpectedCode)
{
    const TOutcome& c = GetParam();
    TSimJobResult r = RunSimJob(c.Params, c.Options);
    EXPECT_EQ(r.Code, c.Code) << std::hex << "code 0x" << r.Code << "\n" << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("KONIEC."));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimJobOutcome,
    ::testing::Values(TOutcome{"/XS/P1", "status=0401", 0x0401},      // the register's own error
                      TOutcome{"/XS/P1", "nodsr", 0x1001},            // no DSR
                      TOutcome{"/XS/P1", "ignore-select", 0x1002},    // selection unanswered
                      TOutcome{"/XS/P1", "number=42", 0x1002},        // another register's number
                      TOutcome{"/XS/P1/E42", "number=42", 0},         // its own
                      TOutcome{"/XS/P1", "nak-select=2", 0},          // third selection acknowledged
                      TOutcome{"/XS/P1", "nak-select=3", 0x2300},     // wrong answer to the third
                      TOutcome{"/XS/P1", "nak-all", 0x2300},          // request never acknowledged
                      TOutcome{"/XS/P1", "no-ack=0", 0x2300},         // receiver: request times out
                      TOutcome{"/XS/P1", "eot", 0x2000},              // request answered with EOT
                      TOutcome{"/XS/P1", "eot-after-ack", 0x2000},    // EOT instead of ENQ
                      TOutcome{"/XS/P1", "eot-after-enq", 0x2000},    // EOT instead of the answer
                      TOutcome{"/XS/P1", "no-enq", 0x2300},           // no ENQ after the PC's EOT
                      TOutcome{"/XS/P1", "silent-after-enq", 0x2300}, // no message after ENQ
                      TOutcome{"/XS/P1", "bad-checksum=1", 0},        // NAKed, repeated, accepted
                      TOutcome{"/XS/P1", "enq-twice", 0},             // second ACK for the second ENQ
                      TOutcome{"/XS/P1", "delay=50", 0},              // slow but in time
                      TOutcome{"/XS/P1", "delay=2100", 0x1002},       // slower than the selection time-out
                      TOutcome{"/XS/P1", "hangup=15", 0x1001},        // dies in the first request
                      TOutcome{"/XS/P1/B9600", "baud=19200", 0x1002}, // wrong speed: garbage
                      TOutcome{"/XO/P1/p+", "no-ack=0", 0x2301}));    // transmitter, /p: no paper

// One register for several jobs of a process: its time goes on from the last
// connection, so a report that ended in one job does not keep the next busy.
TEST_F(SimJob, RegisterTimeGoesOnBetweenJobs)
{
    TSimJobResult first = RunSimJob("/XJ/P1/J1", "report-ms=12000");
    ASSERT_EQ(first.Code, 0) << first.TranscriptText();
    TSimJobResult status = RunSimJob("/XS/P1");
    EXPECT_EQ(status.Code, 0) << status.TranscriptText();
    EXPECT_LT(status.ElapsedMs, 2000) << status.TranscriptText();
}

TEST_F(SimJob, NoDsrAfterFiveAttempts)
{
    TSimJobResult r = RunSimJob("/XS/P1", "nodsr");
    EXPECT_EQ(r.Code, 0x1001);
    EXPECT_EQ(CountTranscript(r, '~', "DTR on"), 5u) << r.TranscriptText();
    EXPECT_TRUE(r.SentAt("\x04").empty());
}

TEST_F(SimJob, IgnoredSelectionIsSentThreeTimesPerAttempt)
{
    TSimJobResult r = RunSimJob("/XS/P1/Y1", "ignore-select");
    EXPECT_EQ(r.Code, 0x1002);
    std::vector<std::int64_t> times = r.SentAt("\x04\x04\x04");
    ASSERT_EQ(times.size(), 3u) << r.TranscriptText();
    // 2 s time-out plus 300 and 800 ms before the repetitions; the PC notices
    // the time-out at the end of a serial read (up to 350 ms later).
    EXPECT_GE(times[1] - times[0], 2300);
    EXPECT_LE(times[1] - times[0], 2300 + 350);
    EXPECT_GE(times[2] - times[1], 2800);
    EXPECT_LE(times[2] - times[1], 2800 + 350);
}

TEST_F(SimJob, TransmitterCountsRefusedSelections)
{
    // Power-off is a transmitter job; its counter shows the two NAKs.
    TSimJobResult r = RunSimJob("/XO/P1", "nak-select=2");
    EXPECT_TRUE(r.HasLine("2")) << r.TranscriptText();
    EXPECT_GE(r.SentAt("\x04\x04\x04"
                       "000001\x05")
                  .size(),
              3u);
}

TEST_F(SimJob, PaperOutRepeatsUntilTheOperatorStops)
{
    TSimJobSetup setup;
    int sendings = 0;
    setup.OnEvent = [&sendings](TJobContext& job, const TSimTranscriptEntry& e) {
        if (e.Kind == '>' && e.Text.rfind("\x02", 0) == 0 && ++sendings == 6) {
            job.Display.AbortRequested = true;
        }
    };
    TSimJobResult r = RunSimJob("/XO/P1", "no-ack=0", setup);
    EXPECT_EQ(r.Code, 0xFFF1);
    EXPECT_EQ(sendings, 6);
    std::size_t banners = 0;
    for (const std::string& line : r.Lines) {
        banners += line.find("Kasa przesta") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(banners, 1u);
}

TEST_F(SimJob, StatusWordOfARefusalReachesTheNextJob)
{
    SharedSimRegister(1)->Refuse(0x0406);
    TSimJobResult first = RunSimJob("/XS/P1");
    EXPECT_EQ(first.Code, 0x0406);
    TSimJobResult second = RunSimJob("/XS/P1");
    EXPECT_EQ(second.Code, 0);
}

} // namespace
} // namespace vartoki

// The line's counters of whole jobs: each fault of the simulated register
// provokes its counter, and a clean exchange counts only bytes and waits.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/SimHarness.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {

void PrintTo(const TLineStats& s, std::ostream* out)
{
    for (const TLineStatField& field : LineStatFields)
        if (s.*field.Member != 0) *out << field.Name << '=' << s.*field.Member << ' ';
}

namespace {

class LineStats : public ::testing::Test {
  protected:
    void SetUp() override { ResetSimRegisters(); }
};

std::uint64_t Bytes(const TSimJobResult& r, char kind)
{
    std::uint64_t n = 0;
    for (const TSimTranscriptEntry& e : r.Transcript)
        if (e.Kind == kind) n += e.Text.size();
    return n;
}

// The counters of faults, without the bytes and the waits.
TLineStats Faults(TLineStats s)
{
    s.BytesSent = s.BytesReceived = s.WaitMs = 0;
    return s;
}

TEST_F(LineStats, EachFaultOfTheRegisterIsCountedWhereItHappens)
{
    struct TCase {
        const char* Options;
        const char* Params;
        std::uint16_t Code;
        TLineStats Expected; // the fault counters only
    };
    auto with = [](std::uint64_t TLineStats::*a, std::uint64_t n, std::uint64_t TLineStats::*b = nullptr,
                   std::uint64_t m = 0) {
        TLineStats s;
        s.*a = n;
        if (b != nullptr) s.*b = m;
        return s;
    };
    // A status read that fails is tried five times, each attempt with its three sendings.
    const TCase cases[] = {
        {"", "/XS/P1", 0, {}},
        {"nak-select=2", "/XS/P1", 0, with(&TLineStats::NaksReceived, 2, &TLineStats::Repeats, 2)},
        {"bad-checksum=1", "/XS/P1", 0, with(&TLineStats::BadChecksums, 1, &TLineStats::NaksSent, 1)},
        {"ignore-select", "/XS/P1", 0x1002,
         with(&TLineStats::SelectionsIgnored, 15, &TLineStats::Repeats, 10)},
        {"nak-all", "/XS/P1", 0x2300, with(&TLineStats::NaksReceived, 15, &TLineStats::Repeats, 10)},
        {"no-ack=0", "/XS/P1", 0x2300, with(&TLineStats::TimeoutsAck, 15, &TLineStats::Repeats, 10)},
        {"no-enq", "/XS/P1", 0x2300, with(&TLineStats::TimeoutsEnq, 15, &TLineStats::Repeats, 10)},
        {"silent-after-enq", "/XS/P1", 0x2300, with(&TLineStats::TimeoutsMessage, 5)},
        {"nodsr", "/XS/P1", 0x1001, with(&TLineStats::TimeoutsDsr, 5)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Options) + " " + c.Params);
        ResetSimRegisters();
        TSimJobResult r = RunSimJob(c.Params, c.Options);
        EXPECT_EQ(r.Code, c.Code) << r.Message;
        EXPECT_EQ(Faults(r.LineStats), c.Expected);
        // Every byte the PC sent and took, as the register's line saw them.
        EXPECT_EQ(r.LineStats.BytesSent, Bytes(r, '>'));
        EXPECT_EQ(r.LineStats.BytesReceived, Bytes(r, '<'));
    }
}

TEST_F(LineStats, TheRegistersDelaysAreTheTimeWaitedForIt)
{
    TSimJobResult quick = RunSimJob("/XS/P1", "");
    ResetSimRegisters();
    TSimJobResult slow = RunSimJob("/XS/P1", "delay=400");
    ASSERT_EQ(quick.Code, 0);
    ASSERT_EQ(slow.Code, 0);
    EXPECT_GT(quick.LineStats.WaitMs, 0u);
    // Selection, request, EOT and the ACK of the answer each wait 400 ms more.
    EXPECT_GE(slow.LineStats.WaitMs, quick.LineStats.WaitMs + 4 * 400);
    EXPECT_LE(slow.LineStats.WaitMs, static_cast<std::uint64_t>(slow.ElapsedMs));
}

TEST_F(LineStats, AJobStartsItsCountersAfresh)
{
    // What a context's previous job counted.
    TSimJobSetup setup;
    setup.Prepare = [](TJobContext& job) { job.LineStats.Repeats = job.LineStats.BytesSent = 99; };
    TSimJobResult r = RunSimJob("/XS/P1", "", setup);
    EXPECT_EQ(r.LineStats.Repeats, 0u);
    EXPECT_EQ(r.LineStats.BytesSent, Bytes(r, '>'));
}

} // namespace
} // namespace vartoki

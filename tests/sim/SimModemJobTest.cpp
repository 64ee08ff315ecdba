// Whole jobs through RunJob that dial the simulated modem in front of the
// simulated register, on the virtual clock.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/SimHarness.h"
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki {
namespace {

// Runs complete jobs whose options put the simulated modem before the register, and judges them by
// result code, displayed lines and the times at which bytes were sent. A job with a number to dial
// sends the initialisation, then the dial command, and selects the register only once the call is
// up. Failed or stopped calls, and jobs with /H, go on to the hang-up. The registers are reset
// before and after every test, but not between two jobs of the same test.
struct SimModemJob : ::testing::Test {
    void SetUp() override { ResetSimRegisters(); }
    void TearDown() override { ResetSimRegisters(); }
};

// Shown both after a failed or stopped call and after a requested hang-up. The tests check that
// each line appears, not their order.
const char* const HangUpLines[] = {"Przelaczam w tryb komend", "Rozlaczam...", "Rozlaczony"};

bool ShowsErrorLine(const TSimJobResult& r)
{
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with the marker.
    for (const std::string& line : r.Lines)
        if (line.rfind("-= ", 0) == 0) return true;
    return false;
}

TEST_F(SimModemJob, DialsAndReadsTheStatusThroughTheModem)
{
    TSimJobResult r = RunSimJob("/XS/P1/DT123456", "modem");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    // The modem starts with echo on: the echo of the initialisation is not its answer.
    EXPECT_EQ(r.SentAt("ATE0 V0 &D0 \\N5 &K3\r").size(), 1u);
    EXPECT_EQ(r.SentAt("ATDT123456\r").size(), 1u);
    for (const char* line :
         {"Odpowiedz modemu: 0", "Dzwonie do 123456...", "Odpowiedz modemu: 14", "Polaczony"})
        EXPECT_TRUE(r.HasLine(line)) << line;
    // The literal is split because a \x escape takes in all hex digits that follow it and would
    // swallow the 000001.
    std::vector<std::int64_t> selections = r.SentAt("\x04\x04\x04"
                                                    "000001\x05");
    ASSERT_EQ(selections.size(), 1u) << r.TranscriptText();
    // The call is set up 2 s after the dial command.
    EXPECT_GT(selections[0], r.SentAt("ATDT")[0] + 2000);
    // Without /H a successful job leaves the call standing.
    EXPECT_FALSE(r.HasLine("Rozlaczam..."));

    // The register's own answer comes back through the modem.
    TSimJobResult refused = RunSimJob("/XS/P1/DT123456", "modem,status=0401");
    EXPECT_EQ(refused.Code, 0x0401) << refused.TranscriptText();
}

// With no call the job ends in 0x1001, the code that a register without DSR also gives.
TEST_F(SimModemJob, WithoutADialNobodyIsOnTheLine)
{
    TSimJobResult r = RunSimJob("/XS/P1/Y1", "modem");
    EXPECT_EQ(r.Code, 0x1001) << r.TranscriptText();
}

// No /X operation is named, so the job consists of the call alone and still ends with 0.
TEST_F(SimModemJob, InitialisationFromKIsSentWithUnderscoresAsBlanks)
{
    TSimJobResult r = RunSimJob("/P1/DT123456/KAT&F_E0_V0", "modem");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_EQ(r.SentAt("AT&F E0 V0\r").size(), 1u) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("Polaczony"));
}

TEST_F(SimModemJob, RefusedInitialisationEndsWithoutHangingUp)
{
    // E0 and V0 take effect, Y9 is no command of the modem's: ERROR as 4.
    TSimJobResult r = RunSimJob("/XS/P1/DT123456/KATE0_V0_Y9", "modem");
    EXPECT_EQ(r.Code, 0x3001) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("Odpowiedz modemu: 4"));
    // SentAt is content with the beginning of what was sent, as with ATDT in the first test, so
    // this rules out a dial to any number. No call was made, hence neither probe nor hang-up
    // follows.
    EXPECT_TRUE(r.SentAt("ATD").empty());
    EXPECT_TRUE(r.SentAt("AT\r").empty());
    EXPECT_FALSE(r.HasLine("Rozlaczam..."));
}

struct TDialCase {
    const char* Option;
    std::int32_t Code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TDialCase. Without it a case would be printed as raw bytes, among them a pointer.
void PrintTo(const TDialCase& c, std::ostream* os)
{
    *os << c.Option;
}

class SimModemDialOutcome : public ::testing::TestWithParam<TDialCase> {
  protected:
    void SetUp() override { ResetSimRegisters(); }
    void TearDown() override { ResetSimRegisters(); }
};

TEST_P(SimModemDialOutcome, FailedCallHangsUpInNumericAndVerbalMode)
{
    const TDialCase& c = GetParam();
    // The default initialisation asks for numeric results, E0_V1 for words.
    for (const char* init : {"", "/KATE0_V1"}) {
        // Each option runs twice. For busy both jobs get "modem,busy" and must end in 0x3007,
        // whether the modem reports the result as a digit or as words.
        std::string params = std::string("/XS/P1/DT123456") + init;
        TSimJobResult r = RunSimJob(params, std::string("modem,") + c.Option);
        EXPECT_EQ(r.Code, c.Code) << params << " " << c.Option << "\n" << r.TranscriptText();
        for (const char* line : HangUpLines)
            EXPECT_TRUE(r.HasLine(line)) << params << " " << c.Option << ": " << line;
        EXPECT_EQ(r.SentAt("ATH\r").size(), 1u) << params << " " << c.Option;
        EXPECT_TRUE(r.SentAt("\x04\x04\x04").empty()) << params << " " << c.Option;
    }
}

// The six codes all differ, so a result taken for another one shows up as a failure.
INSTANTIATE_TEST_SUITE_P(Outcomes, SimModemDialOutcome,
                         ::testing::Values(TDialCase{"busy", 0x3007}, TDialCase{"no-carrier", 0x3003},
                                           TDialCase{"no-dialtone", 0x3006}, TDialCase{"no-answer", 0x3008},
                                           TDialCase{"ring", 0x3002}, TDialCase{"dial-error", 0x3004}));

TEST_F(SimModemJob, StopWhileDiallingCancelsTheCallAndHangsUp)
{
    TSimJobSetup setup;
    // The stop is requested as soon as the dial command appears in the transcript, which places it
    // between the dial and any result.
    setup.OnEvent = [](TJobContext& job, const TSimTranscriptEntry& e) {
        if (e.Kind == '>' && e.Text.rfind("ATD", 0) == 0) job.Display.AbortRequested = true;
    };
    TSimJobResult r = RunSimJob("/XS/P1/DT123456", "modem,dial-silent", setup);
    EXPECT_EQ(r.Code, 0xFFF1) << r.TranscriptText();
    for (const char* line : HangUpLines)
        EXPECT_TRUE(r.HasLine(line)) << line;
    EXPECT_FALSE(r.HasLine("Polaczony"));
    // The probe cancels the call (NO CARRIER answers it): no escape is needed.
    EXPECT_TRUE(r.SentAt("+++").empty()) << r.TranscriptText();
    EXPECT_EQ(r.SentAt("ATH\r").size(), 1u);
    // The stop must take effect at once, not after a dial time-out.
    EXPECT_LT(r.ElapsedMs, 3000);
}

TEST_F(SimModemJob, LongNumberIsShownCutButDialledWhole)
{
    // The T belongs to the number in the dial command but not to the display: 34 digits are
    // dialled and the first 30 shown.
    std::string number = "T" + std::string(34, '7');
    TSimJobResult r = RunSimJob("/P1/D" + number, "modem");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("Dzwonie do " + std::string(30, '7') + "..."));
    EXPECT_EQ(r.SentAt("ATD" + number + "\r").size(), 1u);
}

TEST_F(SimModemJob, HangUpAfterACleanJobEndsWithoutError)
{
    TSimJobResult r = RunSimJob("/XS/P1/DT123456/H", "modem");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    for (const char* line : HangUpLines)
        EXPECT_TRUE(r.HasLine(line)) << line;
    // The probe went to the register unanswered; the escape and ATH were answered.
    EXPECT_EQ(r.SentAt("AT\r").size(), 1u);
    std::vector<std::int64_t> escape = r.SentAt("+++");
    ASSERT_EQ(escape.size(), 1u) << r.TranscriptText();
    std::vector<std::int64_t> hangUp = r.SentAt("ATH\r");
    ASSERT_EQ(hangUp.size(), 1u);
    // The escape counts only if silence follows it. An ATH sent too early would turn the pluses
    // back into data for the register.
    EXPECT_GE(hangUp[0] - escape[0], 1100);
    EXPECT_FALSE(ShowsErrorLine(r)) << r.TranscriptText();
}

// The job carries on with ATH and shows the closing line although the escape failed; only the code
// tells of it.
TEST_F(SimModemJob, ModemThatIgnoresTheEscapeLeaves3000)
{
    TSimJobResult r = RunSimJob("/XS/P1/DT123456/H", "modem,no-escape");
    EXPECT_EQ(r.Code, 0x3000) << r.TranscriptText();
    EXPECT_EQ(r.SentAt("+++").size(), 1u);
    EXPECT_EQ(r.SentAt("ATH\r").size(), 1u);
    EXPECT_TRUE(r.HasLine("Rozlaczony"));
}

// Refused are a modem option without modem itself (busy, dial-ms=5), two outcomes at once, and a
// value that is no number.
TEST_F(SimModemJob, BadModemOptionsAreRefusedAtOpen)
{
    for (const char* options : {"busy", "modem,busy,ring", "dial-ms=5", "modem,dial-ms=x"}) {
        TSimJobResult r = RunSimJob("/XS/P1/DT123456", options);
        EXPECT_EQ(r.Code, 0x1000) << options;
    }
}

} // namespace
} // namespace vartoki

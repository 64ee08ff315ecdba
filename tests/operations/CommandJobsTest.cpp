// Whole jobs of the command operations against the simulated register.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/SimHarness.h"
#include <vartoki/sim/line/SimBackend.h>
#include <vartoki/sim/line/SimFrame.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {
namespace {

class CommandJobs : public ::testing::Test {
  protected:
    void SetUp() override { ResetSimRegisters(); }
};

// The control-line events of the PC ("DTR on", "RTS off") in order.
std::vector<std::string> LineChanges(const TSimJobResult& r)
{
    std::vector<std::string> out;
    for (const TSimTranscriptEntry& e : r.Transcript)
        if (e.Kind == '~' && (e.Text.rfind("DTR", 0) == 0 || e.Text.rfind("RTS", 0) == 0))
            out.push_back(e.Text);
    return out;
}

TEST_F(CommandJobs, ReportFramesOfBothCommandForms)
{
    struct TCase {
        const char* Params;
        const char* Text;
    };
    const TCase cases[] = {
        {"/XJ/P1/J1", "/32-00/0001////00/"},
        {"/XJ/P1/J5/S/G12/N300", "/30-00/0005/0C/012C/0000/00/"},
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(c.Params, "report-ms=0");
        EXPECT_EQ(r.Code, 0) << r.TranscriptText();
        std::vector<std::string> frames = r.Frames();
        ASSERT_FALSE(frames.empty()) << r.TranscriptText();
        EXPECT_EQ(frames.front(), SimFrame('0', c.Text)) << r.TranscriptText();
    }
}

// A register busy printing its report leaves the first status attempts
// unanswered; the long status loop of /XJ goes on until it answers 0000.
TEST_F(CommandJobs, ReportStatusLoopWaitsForTheBusyRegister)
{
    TSimJobResult r = RunSimJob("/XJ/P1/J1", "report-ms=12000");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("-= 1002 Kasa nie odpowiada (z\xB3y numer lub kasa zaj\xEAta) =-"))
        << r.TranscriptText();
    EXPECT_GE(r.ElapsedMs, 12000);
    std::vector<std::string> frames = r.Frames();
    // The busy register never took a request; once an attempt failed, the plain one is asked.
    ASSERT_EQ(frames.size(), 2u) << r.TranscriptText();
    EXPECT_EQ(frames[1], SimFrame('0', "/99-00/"));
}

// The report's status read asks with "/99-01/"; a register that answers while
// it still runs the report reports 0900, and that answer is the job's result.
TEST_F(CommandJobs, ReportStillRunningAtTheStatusReadIsTheResult)
{
    TSimJobResult r = RunSimJob("/XJ/P1/J1", "report-ms=5000,report-answers");
    EXPECT_EQ(r.Code, 0x0900) << r.TranscriptText();
    std::vector<std::string> frames = r.Frames();
    ASSERT_EQ(frames.size(), 2u) << r.TranscriptText();
    EXPECT_EQ(frames[1], SimFrame('0', "/99-01/"));
    EXPECT_TRUE(r.HasLine("-= 0900 ECR: Kasa nadal wykonuje raport =-"));
}

// Waiting (/W) past the report's end gives a clean status.
TEST_F(CommandJobs, ReportFinishedBeforeTheStatusReadEndsWell)
{
    TSimJobResult r = RunSimJob("/XJ/P1/J1/W6", "report-ms=5000,report-answers");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    EXPECT_GE(r.ElapsedMs, 6000);
}

TEST_F(CommandJobs, ReportRefusedByTheRegisterEndsWithItsCode)
{
    struct TCase {
        const char* Params;
        const char* Options;
        std::int32_t Code;
    };
    const TCase cases[] = {
        {"/XJ/P1/J0", "", 0x0611},        // no report 0000
        {"/XJ/P1/J100", "", 0x0611},      // nor above 00FF
        {"/XJ/P1/J1/R1--2", "", 0x0613},  // range in the "/32-" form
        {"/XJ/P1/J1/dxy", "", 0x0600},    // the extra field is no number
        {"/XJ/P1/J1/Sxyz", "", 0x0101},   // no such command
        {"/XJ/P1/J1", "receipt", 0x0702}, // in the middle of a receipt
    };
    for (const TCase& c : cases) {
        TSimJobResult r = RunSimJob(c.Params, c.Options);
        EXPECT_EQ(r.Code, c.Code) << c.Params << "\n" << r.TranscriptText();
        // The refusal (0x2000) is followed by the status read that names the reason.
        EXPECT_TRUE(r.HasLine("-= 2000 B\xB3\xB9"
                              "d zg\xB3oszony przez kas\xEA =-"))
            << c.Params;
    }
}

TEST_F(CommandJobs, MailIsRefusedWithoutTouchingTheLine)
{
    TSimJobResult r = RunSimJob("/XM/P1/Fmail.txt/M1");
    EXPECT_EQ(r.Code, 0x1301);
    EXPECT_TRUE(r.Frames().empty()) << r.TranscriptText();
    EXPECT_TRUE(LineChanges(r).empty()) << r.TranscriptText();
    EXPECT_TRUE(
        std::none_of(r.Marks.begin(), r.Marks.end(), [](std::uint16_t m) { return (m & 0xFF00) == 0x0B00; }));
}

TEST_F(CommandJobs, PowerOffLeavesTheLinesRaisedAndTheRegisterOff)
{
    TSimJobResult r = RunSimJob("/XO/P1");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
    std::vector<std::string> frames = r.Frames();
    // The one command and no status read after it.
    ASSERT_EQ(frames.size(), 1u) << r.TranscriptText();
    EXPECT_EQ(frames[0], std::string("\x02") + "0/91-00/7B\r");

    // The last line changes raise DTR and RTS; none drops them afterwards.
    std::vector<std::string> lines = LineChanges(r);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "DTR on") << r.TranscriptText();
    EXPECT_EQ(lines.back(), "RTS on") << r.TranscriptText();
    auto lastRaise = std::find(r.Marks.rbegin(), r.Marks.rend(), 0x0B62);
    ASSERT_NE(lastRaise, r.Marks.rend());
    EXPECT_TRUE(std::none_of(r.Marks.rbegin(), lastRaise,
                             [](std::uint16_t m) { return m == 0x0B41 || m == 0x0B42; }));

    EXPECT_TRUE(SharedSimRegister(1)->PoweredOff());
}

// The next connection switches the register on again.
TEST_F(CommandJobs, RegisterSwitchedOffAnswersTheNextJob)
{
    ASSERT_EQ(RunSimJob("/XO/P1").Code, 0);
    TSimJobResult r = RunSimJob("/XS/P1");
    EXPECT_EQ(r.Code, 0) << r.TranscriptText();
}

TEST_F(CommandJobs, PowerOffRefusedIsFollowedByAStatusRead)
{
    TSimJobResult r = RunSimJob("/XO/P1", "receipt");
    EXPECT_EQ(r.Code, 0x0702) << r.TranscriptText();
    EXPECT_TRUE(r.HasLine("-= 2000 B\xB3\xB9"
                          "d zg\xB3oszony przez kas\xEA =-"))
        << r.TranscriptText();
    std::vector<std::string> frames = r.Frames();
    ASSERT_EQ(frames.size(), 2u) << r.TranscriptText();
    EXPECT_EQ(frames[0], std::string("\x02") + "0/91-00/7B\r");
    EXPECT_EQ(frames[1], SimFrame('0', "/99-00/"));
    // A failed exchange releases the lines.
    std::vector<std::string> lines = LineChanges(r);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "DTR off");
    EXPECT_FALSE(SharedSimRegister(1)->PoweredOff());
}

// /U given a value of its own keeps it: the status read follows a refusal (0x2000).
TEST_F(CommandJobs, PowerOffKeepsAUOfItsOwn)
{
    TSimJobResult r = RunSimJob("/XO/P1/Ux", "receipt");
    EXPECT_EQ(r.Code, 0x0702) << r.TranscriptText();
}

// A report that keeps the register busy far longer than the status loop lasts:
// /XJ makes 40 status attempts after its one exchange unless /Y says otherwise.
TEST_F(CommandJobs, ReportStatusLoopMakesFortyAttempts)
{
    struct TCase {
        const char* Params;
        std::ptrdiff_t Connections;
    };
    for (const TCase& c : {TCase{"/XJ/P1/J1", 1 + 40}, TCase{"/XJ/P1/J1/Y3", 1 + 3}}) {
        ResetSimRegisters();
        TSimJobResult r = RunSimJob(c.Params, "report-ms=3600000");
        EXPECT_EQ(r.Code, 0x1002) << c.Params;
        std::vector<std::string> lines = LineChanges(r);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "DTR on"), c.Connections) << c.Params;
    }
}

} // namespace
} // namespace vartoki

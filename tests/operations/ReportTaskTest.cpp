#include <gtest/gtest.h>

#include <string>

#include "operations/TaskBench.h"
#include <vartoki/operations/ReportTask.h>
#include <vartoki/sim/line/SimFrame.h>

namespace vartoki::testing {
namespace {

struct TCommandCase {
    const char* Params;
    const char* Command; // expected command text, or nullptr when Init fails
    std::uint16_t Code;  // expected error code when Init fails
};

class ReportCommand : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(ReportCommand, IsBuiltFromTheParameters)
{
    const TCommandCase& c = GetParam();
    TTaskBench bench;
    bench.SetParams(c.Params);
    TReportTask task(bench.job, bench.link);
    bool ok = task.Init(1, bench.job.Params);
    if (c.Command != nullptr) {
        ASSERT_TRUE(ok) << "code " << std::hex << bench.job.ErrorState.Code;
        EXPECT_EQ(task.command.Str(), c.Command);
        EXPECT_EQ(task.state, tsReady);
        EXPECT_EQ(bench.job.ErrorState.Code, 0);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(bench.job.ErrorState.Code, c.Code);
        EXPECT_FALSE(bench.job.ErrorState.StatusCheckAllowed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReportCommand,
    ::testing::Values(
        // "/32-" (no /S) with /J alone and with every field, and "/30-" (/S) with /G and /N.
        TCommandCase{"/XJ/J1", "/32-00/0001////00/", 0},
        TCommandCase{"/XJ/J1A/M2/C3/D4/d07", "/32-02/001A/03/04//07/", 0},
        TCommandCase{"/XJ/S/J5/G12/N300", "/30-00/0005/0C/012C/0000/00/", 0},
        // /M: two hex digits of its low byte.
        TCommandCase{"/XJ/J1/MFF", "/32-FF/0001////00/", 0},
        TCommandCase{"/XJ/J1/M1FF", "/32-FF/0001////00/", 0},
        // /R: copied in "/32-" (and preferred to /D), decimal in "/30-".
        TCommandCase{"/XJ/J1/R0101-3112", "/32-00/0001//0101-3112//00/", 0},
        TCommandCase{"/XJ/J1/R7/D4", "/32-00/0001//7//00/", 0},
        TCommandCase{"/XJ/S/J1/G1/N2/R300", "/30-00/0001/01/0002/012C/00/", 0},
        TCommandCase{"/XJ/S/J1/G1/N2/d5", "/30-00/0001/01/0002/0000/5/", 0},
        // An empty /R is still present: copied as empty (/D unused), or read as 0.
        TCommandCase{"/XJ/J1/R/D4", "/32-00/0001////00/", 0},
        TCommandCase{"/XJ/S/J1/G1/N2/R", "/30-00/0001/01/0002/0000/00/", 0},
        // "/30-" numbers keep their low hex digits.
        TCommandCase{"/XJ/S/J1/G300/N70000/R65537", "/30-00/0001/2C/1170/0001/00/", 0},
        // /C and /D as two decimal digits, an empty one as 00; J cut to 16 bits.
        TCommandCase{"/XJ/J12345/C7", "/32-00/2345/07///00/", 0},
        TCommandCase{"/XJ/J1/C123/D456", "/32-00/0001/23/56//00/", 0},
        TCommandCase{"/XJ/J1/C/D", "/32-00/0001/00/00//00/", 0},
        // An empty /d leaves its field empty; the default 00 is only for an absent one.
        TCommandCase{"/XJ/J1/d", "/32-00/0001/////", 0},
        // /S with a value is the command, unchecked, without /G and /N.
        TCommandCase{"/XJ/J1/Shello", "hello", 0}, TCommandCase{"/XJ/J1/Shello/M7/d9", "hello", 0},
        // Missing parameters, in their order.
        TCommandCase{"/XJ", nullptr, 0x1205}, TCommandCase{"/XJ/S", nullptr, 0x1205},
        TCommandCase{"/XJ/Shello", nullptr, 0x1205}, TCommandCase{"/XJ/S/G1", nullptr, 0x1205},
        TCommandCase{"/XJ/J1/S", nullptr, 0x1216}, TCommandCase{"/XJ/J1/S/N5", nullptr, 0x1216},
        TCommandCase{"/XJ/J1/S/G5", nullptr, 0x1215}));

TEST(ReportTask, GivesRTheDefaultZeroOnlyInTheThirtyForm)
{
    TTaskBench bench;
    bench.SetParams("/XJ/S/J5/G12/N300");
    TReportTask thirty(bench.job, bench.link);
    ASSERT_TRUE(thirty.Init(1, bench.job.Params));
    EXPECT_EQ(bench.job.Params.GetValue('R').Str(), "0");

    bench.SetParams("/XJ/J1");
    TReportTask thirtyTwo(bench.job, bench.link);
    ASSERT_TRUE(thirtyTwo.Init(1, bench.job.Params));
    EXPECT_FALSE(bench.job.Params.IsSet('R'));
}

// A command must fit one message (MaxMessageText): longer ones are refused
// before anything is sent, never cut.
TEST(ReportTask, RefusesACommandLongerThanOneMessageCarries)
{
    // The lines that say why, in Windows-1250 (the job's default standard).
    const std::string ownText = "Tekst w /S jest d\xB3u\xBFszy ni\xBF 250 znak\xF3w - podaj kr\xF3tszy";
    const std::string built =
        "Polecenie z /R i /d jest d\xB3u\xBFsze ni\xBF 250 znak\xF3w - podaj kr\xF3tsze /R lub /d";
    struct TCase {
        std::string Params;
        bool Fits;
        std::string Why;
    };
    const TCase cases[] = {
        {"/XJ/J1/S" + std::string(250, 'x'), true, ""},
        {"/XJ/J1/S" + std::string(251, 'x'), false, ownText},
        {"/XJ/J1/S" + std::string(255, 'x'), false, ownText},
        {"/XJ/J1/R" + std::string(232, '1'), true, ""}, // 18 + 232: exactly 250
        {"/XJ/J1/R" + std::string(233, '1'), false, built},
        {"/XJ/J1/R" + std::string(200, '1') + "/d" + std::string(40, '7'), false, built},
        {"/XJ/J1/d" + std::string(255, '7'), false, built},
        {"/XJ/Q/J1/S" + std::string(251, 'x'), false, ""}, // /Q shows nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Params.substr(0, 12) + " " + std::to_string(c.Params.size()));
        TTaskBench bench;
        bench.SetParams(c.Params);
        bench.job.QuietMode = bench.job.Params.IsSet('Q');
        bench.job.CodePages.SelectCodePage('W');
        TReportTask task(bench.job, bench.link);
        bool ok = task.Init(1, bench.job.Params);
        EXPECT_EQ(ok, c.Fits);
        if (c.Fits) {
            EXPECT_LE(task.command.Length(), MaxMessageText);
            EXPECT_TRUE(bench.display.Lines.empty());
        } else {
            EXPECT_EQ(bench.job.ErrorState.Code, 0x1301);
            EXPECT_TRUE(task.IsFailed());
            std::vector<std::string> shown;
            for (const auto& line : bench.display.Lines)
                shown.push_back(line.Text);
            const std::string& why = c.Why.empty() ? ownText : c.Why;
            if (c.Why.empty()) {
                EXPECT_TRUE(shown.empty());
            } else {
                // The reason, then the code's line.
                ASSERT_EQ(shown.size(), 2u);
                EXPECT_EQ(shown[0], why);
                EXPECT_EQ(shown[1].rfind("-= 1301 ", 0), 0u) << shown[1];
            }
            // Also for --json and the services, quiet or not.
            ASSERT_EQ(bench.job.ErrorState.Details.size(), 1u);
            EXPECT_EQ(bench.job.ErrorState.Details[0].Str(), why);
        }
    }
}

TEST(ReportTask, RefusesARegisterNumberOutOfRangeBeforeLookingAtJ)
{
    TTaskBench bench;
    bench.SetParams("/XJ");
    TReportTask task(bench.job, bench.link);
    EXPECT_FALSE(task.Init(1000000, bench.job.Params));
    EXPECT_EQ(bench.job.ErrorState.Code, 0x13A2);
}

// A report command with /D (which the run driver would take for a modem
// number) and every other field travels as one framed block under a transmitter.
TEST(ReportTask, SendsItsCommandAsTheOneFramedBlock)
{
    ResetSimRegisters();
    TTaskBench bench;
    bench.SetParams("/XJ/J1A/M2/C3/D4/d07");
    TReportTask task(bench.job, bench.link);
    TTransmitter machine(bench.job, bench.link);
    ASSERT_TRUE(bench.Run(machine, task)) << bench.trace.Dump();
    ASSERT_EQ(bench.SentTexts().size(), 1u) << bench.trace.Dump();
    EXPECT_EQ(bench.SentTexts()[0], SimFrame('0', "/32-02/001A/03/04//07/"));
    EXPECT_EQ(task.state, tsSucceeded);
}

} // namespace
} // namespace vartoki::testing

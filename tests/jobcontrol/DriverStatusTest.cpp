/*
 * Runs whole jobs from their parameter text against a scripted register and checks when, how often
 * and with what effect the driver reads the register's status. Replies and line faults are set on
 * reg before Run, and a stop is set as a time on abortingClock. Run returns the job's code; the
 * transcript, the exchange count and the clock then show how the driver got there. A main
 * operation comes before the status read, so many cases differ only in the error it leaves and in
 * the parameters that govern the read.
 */
#include <algorithm>

#include "DriverFixture.h"
#include <vartoki/protocol/EcrMessage.h>

namespace vartoki::testing {
namespace {

using DriverStatusTest = DriverFixture;

// One failed attempt without DSR: 200 ms before DTR, 2 s for DSR, 100 ms between
// the lines and 1 s at the end; then 2 s before the next one.
constexpr std::int64_t NoDsrAttemptMs = 200 + 2000 + 100 + 1000;
constexpr std::int64_t AttemptSpacingMs = NoDsrAttemptMs + 2000;

TEST_F(DriverStatusTest, StatusRequestIsFramedWithItsCheckSum)
{
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1"), 0);
    // The 73 brings the low byte of the character sum to zero: "0/99-00/" adds up to 0x18D, and
    // 0x8D + 0x73 = 0x100.
    EXPECT_EQ(reg.Transcript().TimesOf("TX <STX>0/99-00/73<CR>").size(), 1u) << Dump();
    EXPECT_EQ(reg.StepsLeft(), 0u);
}

TEST_F(DriverStatusTest, StatusOnlyMakesFiveAttemptsWithoutAFirstWait)
{
    reg.DsrNever = true;
    EXPECT_EQ(Run("/XS/P1"), 0x1001);
    std::vector<std::int64_t> starts = DtrOnTimes();
    ASSERT_EQ(starts.size(), 5u) << Dump();
    EXPECT_EQ(starts[0], 200);
    // The spacing is 5300 ms, so DTR rises at about 200, 5500, 10800, 16100 and 21400 ms, and the
    // job is over at about 24500 ms.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_NEAR(double(starts[i] - starts[i - 1]), AttemptSpacingMs, 20);
    // No wait after the last attempt.
    EXPECT_NEAR(double(clock.Now()), double(5 * AttemptSpacingMs - 2000), 20);
}

struct TAttempts {
    const char* params;
    std::size_t attempts;
    std::int32_t code;
};

class DriverAttemptsTest : public DriverFixture, public ::testing::WithParamInterface<TAttempts> {};

TEST_P(DriverAttemptsTest, YLimitsTheAttempts)
{
    reg.DsrNever = true;
    EXPECT_EQ(Run(GetParam().params), GetParam().code);
    EXPECT_EQ(Exchanges(), GetParam().attempts) << Dump();
}

// A count below one makes no attempt, so no error arises and the code is 0 although DSR never
// comes. /U does the same to a plain status job: with or without a value it leaves the read to
// follow an error, and here none came before.
INSTANTIATE_TEST_SUITE_P(Status, DriverAttemptsTest,
                         ::testing::Values(TAttempts{"/XS/P1/Y0", 0, 0}, TAttempts{"/XS/P1/Y1", 1, 0x1001},
                                           TAttempts{"/XS/P1/Y2", 2, 0x1001},
                                           TAttempts{"/XS/P1/Y7", 7, 0x1001}, TAttempts{"/XS/P1/U", 0, 0},
                                           TAttempts{"/XS/P1/Ux", 0, 0},
                                           // wraps to -1: a count below one, not the empty /Y
                                           TAttempts{"/XS/P1/Y4294967295", 0, 0}));

struct TAttemptsAfter {
    const char* params;
    std::size_t exchanges; // the main one and the status attempts
};

class DriverAttemptsAfterTest : public DriverFixture, public ::testing::WithParamInterface<TAttemptsAfter> {};

TEST_P(DriverAttemptsAfterTest, DefaultCountDependsOnTheOperation)
{
    // The register refuses the command; then it ignores every selection.
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    EXPECT_EQ(Run(GetParam().params), 0x1002);
    EXPECT_EQ(Exchanges(), GetParam().exchanges);
}

// The totals are one main exchange plus the attempts: 1 + 40 for the report, 1 + 5 for the
// power-off, and 1 + 2 where /Y2 overrides the report's default.
INSTANTIATE_TEST_SUITE_P(Status, DriverAttemptsAfterTest,
                         ::testing::Values(TAttemptsAfter{"/XJ/P1/J1", 41}, TAttemptsAfter{"/XO/P1", 6},
                                           TAttemptsAfter{"/XJ/P1/J1/Y2", 3}));

TEST_F(DriverStatusTest, EmptyYTriesUntilAnAttemptSucceeds)
{
    // Too late for five attempts, which would be over at 24500 ms. The sixth waits from 26700 to
    // 28700 ms; the seventh raises DTR at 32000 ms and finds DSR there.
    reg.DsrFromMs = 30000;
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1/Y"), 0);
    EXPECT_EQ(Exchanges(), 7u) << Dump();
    EXPECT_EQ(reg.StepsLeft(), 0u);
}

TEST_F(DriverStatusTest, CleanStatusClearsAnEarlierNoLineError)
{
    // The first attempt waits for DSR from 200 to 2200 ms and fails; the second raises DTR at 5500
    // ms. Its clean answer has to erase both the code and the message of the first.
    reg.DsrFromMs = 3000;
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1"), 0);
    EXPECT_EQ(message, "");
    EXPECT_EQ(Exchanges(), 2u);
}

TEST_F(DriverStatusTest, NonZeroStatusIsTheRegistersCode)
{
    reg.AnswerStatus("0401");
    EXPECT_EQ(Run("/XS/P1"), 0x0401);
    // The literal is in two parts because the d of "polecenia"'s neighbour is a hex digit and
    // would be read into the \xB9 escape.
    EXPECT_EQ(message, "ECR: B\xB3\xB9"
                       "d polecenia"); // Windows-1250
    EXPECT_EQ(Exchanges(), 1u);
}

TEST_F(DriverStatusTest, WWaitsBeforeTheFirstAttempt)
{
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1/W3"), 0);
    std::vector<std::int64_t> starts = DtrOnTimes();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], 3000 + 200);
}

TEST_F(DriverStatusTest, ReportAsksForTheReportStatus)
{
    reg.AnswerStatus("0000");
    EXPECT_EQ(Run("/XS/P1/J1"), 0);
    std::string frame = "TX <STX>0/99-01/" + CheckSum("0/99-01/").Str() + "<CR>";
    EXPECT_EQ(reg.Transcript().TimesOf(frame).size(), 1u) << Dump();
}

TEST_F(DriverStatusTest, StopBetweenAttemptsCutsTheWaitShort)
{
    reg.DsrNever = true;
    // 3300 + 500 = 3800 ms, which is 500 ms into a wait that would otherwise last until 5300 ms.
    // The job may run past the stop by one poll interval at most.
    abortingClock.AbortAtMs = NoDsrAttemptMs + 500;
    EXPECT_EQ(Run("/XS/P1"), 0xFFF1);
    EXPECT_EQ(Exchanges(), 1u);
    EXPECT_GE(clock.Now(), NoDsrAttemptMs + 500);
    EXPECT_LE(clock.Now(), NoDsrAttemptMs + 500 + StopPollMs);
}

TEST_F(DriverStatusTest, BadStatusCheckSumIsRefusedAndTheRepeatAccepted)
{
    // The bad frame carries 0401, so accepting it despite its sum would end the job with 0x0401
    // instead of 0. The correct frame is only sent in reply to a NAK.
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Ack)
        .Then(TTrigger::Eot, std::string(1, '\x05'))
        .Then(TTrigger::Ack, BadFrame('0', "0401"))
        .Then(TTrigger::Nak, RegisterFrame('0', "0000"))
        .Then(TTrigger::Ack, Eot);
    EXPECT_EQ(Run("/XS/P1"), 0);
    EXPECT_EQ(reg.Transcript().TimesOf("TX <NAK>").size(), 1u);
    EXPECT_EQ(reg.StepsLeft(), 0u);
}

// The power-off command stands in for any main operation.
const std::string PowerOff = "TX <STX>0/91-00/7B<CR>";

TEST_F(DriverStatusTest, RefusalByTheRegisterBecomesItsStatusCode)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    reg.AnswerStatus("0401");
    EXPECT_EQ(Run("/XO/P1"), 0x0401);
    EXPECT_EQ(Exchanges(), 2u);
    // The main exchange ends with the transmitter's Done, 1 s before the status read.
    std::vector<std::int64_t> lineOff = reg.Transcript().TimesOf("DTR off");
    std::vector<std::int64_t> rtsOff = reg.Transcript().TimesOf("RTS off");
    ASSERT_GE(lineOff.size(), 3u) << Dump();
    ASSERT_GE(rtsOff.size(), 4u) << Dump();
    // RTS off / DTR off at the start, RTS off / DTR off at the end of the main exchange, then the status
    // read.
    EXPECT_EQ(rtsOff[2] - lineOff[1], 1000 + 1000);
}

TEST_F(DriverStatusTest, CleanStatusLeavesTheRefusal)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    reg.AnswerStatus("0000");
    // A clean status erases the no-line error 0x1001, but the refusal's 0x2000 survives it.
    EXPECT_EQ(Run("/XO/P1"), 0x2000);
    EXPECT_EQ(Exchanges(), 2u);
}

TEST_F(DriverStatusTest, ReportStatusIsNotAskedAfterAnError)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    reg.AnswerStatus("0000");
    Run("/XO/P1/J1");
    // In a plain status job /J1 selects request 99-01; after an error the driver asks for 99-00 in
    // spite of it.
    EXPECT_EQ(reg.Transcript().TimesOf("TX <STX>0/99-00/73<CR>").size(), 1u) << Dump();
}

TEST_F(DriverStatusTest, StarSkipsTheStatusRead)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    EXPECT_EQ(Run("/XO/P1/*"), 0x2000);
    EXPECT_EQ(Exchanges(), 1u);
}

TEST_F(DriverStatusTest, NonEmptyUReadsTheStatusOnlyAfterARefusal)
{
    reg.Then(TTrigger::Selection, Ack).Then(TTrigger::Frame, Eot);
    reg.AnswerStatus("0401");
    EXPECT_EQ(Run("/XO/P1/Ux"), 0x0401);
    EXPECT_EQ(Exchanges(), 2u);
}

TEST_F(DriverStatusTest, TransmissionErrorIsNotFollowedByAStatusRead)
{
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Nak)
        .Then(TTrigger::Frame, Nak)
        .Then(TTrigger::Frame, Nak);
    // Three NAKs to the block end the exchange with 0x2300. /Ux allows a read after a refusal, but
    // not after this error.
    EXPECT_EQ(Run("/XO/P1/Ux"), 0x2300);
    EXPECT_EQ(Exchanges(), 1u);
}

TEST_F(DriverStatusTest, ErrorWithoutStatusCheckSkipsTheStatusRead)
{
    // The power-off gives /U an empty value; the error passes it, the status check flag does not.
    reg.Then(TTrigger::Selection, Ack)
        .Then(TTrigger::Frame, Nak)
        .Then(TTrigger::Frame, Nak)
        .Then(TTrigger::Frame, Nak);
    EXPECT_EQ(Run("/XO/P1"), 0x2300);
    EXPECT_EQ(Exchanges(), 1u);
}

TEST_F(DriverStatusTest, SuccessfulPowerOffReadsNoStatusAndKeepsTheLines)
{
    reg.AcceptBlocks(1);
    EXPECT_EQ(Run("/XO/P1"), 0);
    EXPECT_EQ(Exchanges(), 1u);
    // An exchange that releases the line logs "RTS off" at its start and again at its end, so a
    // single entry means the closing release was left out.
    EXPECT_TRUE(reg.Transcript().TimesOf("RTS off").size() == 1u) << Dump();
}

TEST_F(DriverStatusTest, StopDuringTheMainExchangeSkipsTheStatusRead)
{
    reg.Then(TTrigger::Selection, Ack); // the block is never acknowledged
    abortingClock.AbortAtMs = 20000;
    EXPECT_EQ(Run("/XO/P1"), 0xFFF1);
    EXPECT_EQ(Exchanges(), 1u);
    EXPECT_TRUE(ShowsErrorLine(0xFFF1));
    // The line is released all the same.
    std::vector<std::int64_t> released = reg.Transcript().TimesOf("DTR off");
    ASSERT_EQ(released.size(), 2u) << Dump();
    EXPECT_GT(released[1], 20000);
    EXPECT_LT(clock.Now(), 20000 + 400 + 1450 + 10);
    EXPECT_GE(reg.Transcript().TimesOf(PowerOff).size(), 3u);
}

TEST_F(DriverStatusTest, PlusModeGivesUpOnPaperOut)
{
    reg.Then(TTrigger::Selection, Ack); // the block is never acknowledged
    // Without /p+ the same script has the block repeated until a stop comes; with it the third
    // unanswered sending ends the exchange with 0x2301.
    EXPECT_EQ(Run("/XO/P1/p+"), 0x2301);
    EXPECT_EQ(reg.Transcript().TimesOf(PowerOff).size(), 3u) << Dump();
    EXPECT_EQ(Exchanges(), 1u);
    EXPECT_EQ(display.CountLinesWith("Kasa przesta"), 0u);
}

TEST_F(DriverStatusTest, StopDuringTheMainExchangeSkipsTheWWait)
{
    reg.Then(TTrigger::Selection, Ack);
    abortingClock.AbortAtMs = 20000;
    EXPECT_EQ(Run("/XO/P1/W30"), 0xFFF1);
    // The limit is 21860 ms. A 30 s wait begun after the stop would carry the clock past 50000 ms.
    EXPECT_LT(clock.Now(), 20000 + 400 + 1450 + 10);
}

struct TStopInW {
    const char* params;
    bool mainFails; // the power-off is NAKed three times (0x2300, no status check)
    std::int64_t stopAtMs;
    std::int32_t code;
    std::size_t exchanges;
};

class DriverStopInWTest : public DriverFixture, public ::testing::WithParamInterface<TStopInW> {};

// A stop during the /W wait ends the wait and starts no exchange; the code is the one the
// following steps leave.
TEST_P(DriverStopInWTest, StopEndsTheWait)
{
    const TStopInW& c = GetParam();
    if (c.mainFails)
        reg.Then(TTrigger::Selection, Ack)
            .Then(TTrigger::Frame, Nak)
            .Then(TTrigger::Frame, Nak)
            .Then(TTrigger::Frame, Nak);
    // The answer is ready in every case, so a read started in spite of the stop would get through
    // and show in the exchange count and the transcript.
    reg.AnswerStatus("0000");
    abortingClock.AbortAtMs = c.stopAtMs;
    EXPECT_EQ(Run(c.params), c.code) << Dump();
    EXPECT_EQ(Exchanges(), c.exchanges) << Dump();
    EXPECT_EQ(reg.Transcript().TimesOf("TX <STX>0/99-00/73<CR>").size(), 0u) << Dump();
    EXPECT_LT(clock.Now(), c.stopAtMs + 4000);
}

// The failed power-off keeps its own 0x2300, /Y0 leaves 0 because no attempt follows to report the
// stop, and the plain status job reports 0xFFF1.
INSTANTIATE_TEST_SUITE_P(Status, DriverStopInWTest,
                         ::testing::Values(TStopInW{"/XO/P1/W30", true, 10000, 0x2300, 1},
                                           TStopInW{"/XS/P1/Y0/W30", false, 5000, 0, 0},
                                           TStopInW{"/XS/P1/W30", false, 5000, 0xFFF1, 0}));

} // namespace
} // namespace vartoki::testing

/*
 * Drives the modem side of a job: initialisation, dialling, the AT probe, the +++ escape and the
 * ATH hang-up. Each test queues the modem's replies with reg.Then in the order the commands will
 * arrive, runs a job, and compares the recorded commands, display lines and result code. An empty
 * reply consumes a command and leaves it unanswered. Failed dials give 0x3000 plus the modem's
 * result number, and silence gives plain 0x3000.
 */
#include "DriverFixture.h"

namespace vartoki::testing {
namespace {

using DriverModemTest = DriverFixture;

// Matches the whole line, not a part of it, so the expected text must be complete, with its dots.
bool Shows(const TRecordingDisplay& display, const std::string& line)
{
    return !display.TimesOf(line).empty();
}

TEST_F(DriverModemTest, DialledNumberConnects)
{
    reg.Then(TTrigger::Command, "0\r").Then(TTrigger::Command, "1\r");
    EXPECT_EQ(Run("/P1/DT12345"), 0);
    // The full list is compared, which also shows that a job that connected sends no hang-up of
    // its own at the end.
    EXPECT_EQ(reg.Commands, (std::vector<std::string>{"ATE0 V0 &D0 \\N5 &K3", "ATDT12345"}));
    for (const char* line : {"Inicjuje modem...", "Odpowiedz modemu: 0", "Dzwonie do 12345...",
                             "Odpowiedz modemu: 1", "Polaczony"})
        EXPECT_TRUE(Shows(display, line)) << line;
}

TEST_F(DriverModemTest, KReplacesTheInitialisationForLaterJobs)
{
    // Underscores in /K stand for spaces, so AT&F_E0_V0 is sent as "AT&F E0 V0". The reply 10
    // counts as a connection just as 1 does.
    reg.Then(TTrigger::Command, "0\r").Then(TTrigger::Command, "10\r");
    EXPECT_EQ(Run("/P1/DP12345/KAT&F_E0_V0"), 0);
    EXPECT_EQ(reg.Commands.front(), "AT&F E0 V0");
    EXPECT_EQ(job.ModemInit, "AT&F E0 V0");
    // Without this, front() would still be the first job's command and the second check would
    // prove nothing.
    reg.Commands.clear();
    reg.Then(TTrigger::Command, "0\r").Then(TTrigger::Command, "1\r");
    EXPECT_EQ(Run("/P1/DP12345"), 0);
    EXPECT_EQ(reg.Commands.front(), "AT&F E0 V0");
}

TEST_F(DriverModemTest, RefusedInitialisationFailsWithoutHangingUp)
{
    reg.Then(TTrigger::Command, "4\r");
    // A refused initialisation has its own code, 0x3001, although the modem answered 4. The same 4
    // in answer to a dial gives 0x3004.
    EXPECT_EQ(Run("/P1/DT12345"), 0x3001);
    EXPECT_TRUE(Shows(display, "Odpowiedz modemu: 4"));
    EXPECT_FALSE(Shows(display, "Rozlaczam..."));
    EXPECT_EQ(reg.Commands.size(), 1u);
}

TEST_F(DriverModemTest, BusyLineHangsUp)
{
    // The four replies answer, in order, the initialisation, the dial (7, busy), the probe AT and
    // the hang-up ATH. The result keeps the dial's 0x3007, and the later zeros do not overwrite
    // it.
    reg.Then(TTrigger::Command, "0\r")
        .Then(TTrigger::Command, "7\r")
        .Then(TTrigger::Command, "0\r")
        .Then(TTrigger::Command, "0\r");
    EXPECT_EQ(Run("/P1/DT12345/XS"), 0x3007);
    for (const char* line : {"Przelaczam w tryb komend", "Rozlaczam...", "Rozlaczony"})
        EXPECT_TRUE(Shows(display, line)) << line;
    EXPECT_EQ(reg.Commands, (std::vector<std::string>{"ATE0 V0 &D0 \\N5 &K3", "ATDT12345", "AT", "ATH"}));
    // The /XS operation is not started once dialling has failed.
    EXPECT_EQ(Exchanges(), 0u);
}

TEST_F(DriverModemTest, VerbalReplyReadsAsZero)
{
    reg.Then(TTrigger::Command, "OK\r").Then(TTrigger::Command, "CONNECT 9600\r");
    EXPECT_EQ(Run("/P1/DT12345"), 0);
    EXPECT_TRUE(Shows(display, "Polaczony"));
}

TEST_F(DriverModemTest, VerbalResultsReadAsTheirCodes)
{
    // Shown holds the number a verbal reply is turned into, and a failure's Code is 0x3000 plus
    // that number: NO CARRIER is 3, hence 0x3003. The speed selects the number for CONNECT, as
    // 19200 gives 14; the /ARQ suffix does not prevent 12 for 9600, and 33600 gives the plain 1.
    struct TCase {
        const char* Reply;
        std::int32_t Code;
        const char* Shown;
    } cases[] = {
        {"\r\nBUSY\r\n", 0x3007, "Odpowiedz modemu: 7"},
        {"\r\nNO CARRIER\r\n", 0x3003, "Odpowiedz modemu: 3"},
        {"\r\nNO DIALTONE\r\n", 0x3006, "Odpowiedz modemu: 6"},
        {"\r\nNO ANSWER\r\n", 0x3008, "Odpowiedz modemu: 8"},
        {"\r\nRING\r\n", 0x3002, "Odpowiedz modemu: 2"},
        {"\r\nERROR\r\n", 0x3004, "Odpowiedz modemu: 4"},
        {"\r\nCONNECT\r\n", 0, "Odpowiedz modemu: 1"},
        {"\r\nCONNECT 19200\r\n", 0, "Odpowiedz modemu: 14"},
        {"\r\nCONNECT 9600/ARQ\r\n", 0, "Odpowiedz modemu: 12"},
        {"\r\nCONNECT 33600\r\n", 0, "Odpowiedz modemu: 1"},
    };
    for (const TCase& c : cases) {
        reg.Then(TTrigger::Command, "\r\nOK\r\n").Then(TTrigger::Command, c.Reply);
        // A failed dial is followed by the probe and the hang-up, so those cases need two more
        // replies. StepsLeft then proves that no reply is left over to answer the next case's
        // commands.
        if (c.Code != 0) reg.Then(TTrigger::Command, "\r\nOK\r\n").Then(TTrigger::Command, "\r\nOK\r\n");
        EXPECT_EQ(Run("/P1/DT12345"), c.Code) << c.Reply;
        EXPECT_TRUE(Shows(display, "Odpowiedz modemu: 0")) << c.Reply;
        EXPECT_TRUE(Shows(display, c.Shown)) << c.Reply;
        EXPECT_EQ(Shows(display, "Polaczony"), c.Code == 0) << c.Reply;
        EXPECT_EQ(reg.StepsLeft(), 0u) << c.Reply;
        display.Lines.clear();
    }
}

TEST_F(DriverModemTest, EchoOfTheCommandIsNotItsAnswer)
{
    // The echoed command contains zeros. Were it taken for the answer, the initialisation would
    // count as accepted and the job would go on to dial; the 4 after the carriage return must
    // decide.
    reg.Then(TTrigger::Command, "ATE0 V0 &D0 \\N5 &K3\r4\r");
    EXPECT_EQ(Run("/P1/DT12345"), 0x3001);
    EXPECT_TRUE(Shows(display, "Odpowiedz modemu: 4"));
}

TEST_F(DriverModemTest, AnsweredEscapeMakesTheSilentProbeNoError)
{
    // A connected modem passes the probe on; it answers the escape (sent at 1800 ms) after its guard time.
    reg.Then(TTrigger::Command, "").Then(TTrigger::Command, "0\r");
    reg.SendAt(2800, "0\r");
    // The probe itself stayed silent, but the reply at 2800 ms answers the escape, and ATH is then
    // answered as well, so no error remains.
    EXPECT_EQ(Run("/P1/H"), 0) << Dump();
    EXPECT_FALSE(ShowsErrorLine(0x3000));
    EXPECT_EQ(reg.Transcript().TimesOf("TX +++").size(), 1u) << Dump();
    EXPECT_EQ(reg.Commands.back(), "ATH");
}

TEST_F(DriverModemTest, EscapeAnsweredButHangUpSilentGives3000)
{
    // One step covers the silent probe and none is left for ATH, so the escape's answer at 2800 ms
    // does not save the result.
    reg.Then(TTrigger::Command, "");
    reg.SendAt(2800, "0\r");
    EXPECT_EQ(Run("/P1/H"), 0x3000);
    EXPECT_EQ(reg.Commands.back(), "ATH");
}

TEST_F(DriverModemTest, SilentModemGives3000)
{
    // Nothing is scripted, so the first command already goes unanswered. The time limit shows that
    // the job gives up early instead of waiting through more commands.
    EXPECT_EQ(Run("/P1/DT12345"), 0x3000);
    // The initialisation waits 400 ms after one silent read to drain the line.
    EXPECT_LT(clock.Now(), 1500);
}

TEST_F(DriverModemTest, LongNumberIsShownCutButDialledWhole)
{
    // The T selects the way of dialling and is not part of the shown number. Of the 34 digits 30
    // are shown, while the command carries T and all 34.
    std::string number = "T" + std::string(34, '5');
    reg.Then(TTrigger::Command, "0\r").Then(TTrigger::Command, "1\r");
    EXPECT_EQ(Run("/P1/D" + number), 0);
    EXPECT_TRUE(Shows(display, "Dzwonie do " + std::string(30, '5') + "..."));
    EXPECT_EQ(reg.Commands[1], "ATD" + number);
}

TEST_F(DriverModemTest, StopWhileDiallingHangsUp)
{
    // The dial gets no answer; the probe cuts it short (NO CARRIER), the hang-up is answered.
    reg.Then(TTrigger::Command, "0\r")
        .Then(TTrigger::Command, "")
        .Then(TTrigger::Command, "3\r")
        .Then(TTrigger::Command, "0\r");
    abortingClock.AbortAtMs = 10000;
    // The stop code wins over the 3 that the interrupted dial finally returns, which by itself
    // would give 0x3003.
    EXPECT_EQ(Run("/P1/DT12345"), 0xFFF1);
    EXPECT_TRUE(Shows(display, "Rozlaczony"));
    EXPECT_EQ(reg.Commands, (std::vector<std::string>{"ATE0 V0 &D0 \\N5 &K3", "ATDT12345", "AT", "ATH"}));
    // Stopped within a second: after the stop the probe and the hang-up go out without draining.
    EXPECT_GE(clock.Now(), 10000);
    EXPECT_LE(clock.Now(), 11000);
}

TEST_F(DriverModemTest, HOnlyJobHangsUpAfterwards)
{
    reg.Then(TTrigger::Command, "0\r").Then(TTrigger::Command, "0\r");
    EXPECT_EQ(Run("/P1/H"), 0);
    // Without /D there is neither initialisation nor dialling; the probe and the hang-up are the
    // whole conversation.
    EXPECT_EQ(reg.Commands, (std::vector<std::string>{"AT", "ATH"}));
    std::vector<std::string> texts = reg.Transcript().Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "DTR off");
    EXPECT_EQ(texts.back(), "RTS off");
}

TEST_F(DriverModemTest, UnansweredProbeEscapesAndLeaves3000)
{
    // Unlike the answered escape above, nothing replies to +++ here. The hang-up is still sent and
    // answered, yet the probe's 0x3000 stays as the result.
    reg.Then(TTrigger::Command, "").Then(TTrigger::Command, "0\r");
    EXPECT_EQ(Run("/P1/H"), 0x3000);
    EXPECT_EQ(reg.Transcript().TimesOf("TX +++").size(), 1u) << Dump();
    EXPECT_EQ(reg.Commands.back(), "ATH");
}

} // namespace
} // namespace vartoki::testing

/*
 * Tests the simulated cash register from the PC's side: bytes go in through Say, time passes
 * through Listen, and the answers come back as control characters or whole frames. The usual
 * course is selection, messages each answered by ACK, EOT from the PC, ENQ from the register, and
 * then its own messages until it sends EOT. Handlers chosen by command prefix create sessions,
 * which take further messages and supply the answers. The remaining tests deal with line signals,
 * power, timing and statuses that outlive a connection.
 */
#include <gtest/gtest.h>

#include "ScriptedPc.h"

namespace vartoki::test {
namespace {

const std::string Ack = Ctl(simchar::Ack);
const std::string Nak = Ctl(simchar::Nak);
const std::string Eot = Ctl(simchar::Eot);
const std::string Enq = Ctl(simchar::Enq);

std::string StatusFrame(const char* word)
{
    return Visible(SimFrame('0', std::string(word) + "/ER-A457P/"));
}

// Selection, status request and EOT: the register's ENQ.
void AskStatus(TScriptedPc& pc)
{
    // Leaves the register waiting for the ACK of its ENQ; the caller's next Say(Ack) fetches the
    // first message. A failed assertion returns from this helper alone, and the test itself
    // continues.
    pc.Select();
    ASSERT_EQ(Visible(pc.Say(SimFrame('0', "/99-00/"))), "<ACK>");
    ASSERT_EQ(Visible(pc.Say(Eot)), "<ENQ>");
}

TEST(EcrSimulator, FrameOfTheStatusRequest)
{
    // The codes of 0/99-00/ add up to 397 = 0x18D, and 0x8D + 0x73 = 0x100: with the check digits
    // added, the low byte becomes zero.
    EXPECT_EQ(Visible(SimFrame('0', "/99-00/")), "<STX>0/99-00/73<CR>");
    // STX, the sequence digit and seven text characters come first, so the check digits are at 9
    // and 10. The sum is 8 less than above and the check 8 more, 0x7B.
    EXPECT_EQ(SimFrame('0', "/91-00/").substr(9, 2), "7B");
    EXPECT_EQ(Visible(SimSelection(42)), "<EOT><EOT><EOT>000042<ENQ>");
}

TEST(EcrSimulator, SelectionForItsOwnNumberOnly)
{
    TScriptedPc pc("number=42");
    EXPECT_EQ(pc.Say(SimSelection(1)), "");
    // 420000 begins with the register's own digits, so it shows that all six are compared.
    EXPECT_EQ(pc.Say(SimSelection(420000)), "");
    EXPECT_EQ(pc.Say(SimSelection(42)), Ack);
}

TEST(EcrSimulator, MessagesAcknowledgedOrRefused)
{
    struct TCase {
        const char* Name;
        std::string Message;
        const char* Answer;
    };
    std::string damaged = SimFrame('0', "/99-00/");
    // The frame ends in 7, 3 and CR; the second character from the end is the low check digit.
    damaged[damaged.size() - 2] = '4';
    std::string lower = SimFrame('0', "/90-00/");
    // This command's check is 7C, so changing C to c alters nothing but the case.
    lower[lower.size() - 2] = 'c';
    const TCase cases[] = {
        {"good", SimFrame('0', "/99-00/"), "<ACK>"},
        {"bad check sum", damaged, "<NAK>"},
        {"lower-case check digits", lower, "<NAK>"},
        {"wrong sequence", SimFrame('1', "/99-00/"), "<NAK>"},
        {"too short",
         std::string("\x02"
                     "0\r"),
         "<NAK>"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh PC for each case, because an accepted message would move the expected sequence
        // on for the next.
        TScriptedPc pc;
        pc.Select();
        EXPECT_EQ(Visible(pc.Say(c.Message)), c.Answer);
    }
}

TEST(EcrSimulator, RefusedMessageMayBeSentAgain)
{
    TScriptedPc pc;
    pc.Select();
    // The refusal leaves the expected sequence at 0, so the same exchange can go on without a new
    // selection.
    EXPECT_EQ(pc.Say(SimFrame('1', "/99-00/")), Nak);
    EXPECT_EQ(pc.Say(SimFrame('0', "/99-00/")), Ack);
    // A repetition of the accepted message (its ACK lost) is acknowledged again.
    EXPECT_EQ(pc.Say(SimFrame('0', "/99-00/")), Ack);
    EXPECT_EQ(pc.Say(Eot), Enq);
}

TEST(EcrSimulator, StatusReadEndToEnd)
{
    TScriptedPc pc;
    AskStatus(pc);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0000"));
    EXPECT_EQ(pc.Say(Ack), Eot);
    EXPECT_EQ(pc.Say(Eot), ""); // the PC's closing EOT: nothing more
}

TEST(EcrSimulator, SenderRepeatsOnNak)
{
    TScriptedPc pc;
    AskStatus(pc);
    std::string first = pc.Say(Ack);
    // A NAK repeats the identical frame, sequence digit included; the ACK is what moves the sender
    // on.
    EXPECT_EQ(pc.Say(Nak), first);
    EXPECT_EQ(pc.Say(Nak), first);
    EXPECT_EQ(pc.Say(Ack), Eot);
}

TEST(EcrSimulator, SenderGivesUpAfterTenSendings)
{
    TScriptedPc pc;
    AskStatus(pc);
    pc.Say(Ack);
    // The ACK of the ENQ brought the first sending and these nine NAKs bring the second to the
    // tenth. One more NAK ends the exchange with EOT.
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(Visible(pc.Say(Nak)), StatusFrame("0000")) << i;
    }
    EXPECT_EQ(pc.Say(Nak), Eot);
}

TEST(EcrSimulator, EotWhileWaitingForTheAckOfEnqRepeatsTheEnq)
{
    TScriptedPc pc;
    AskStatus(pc);
    EXPECT_EQ(pc.Say(Eot), Enq);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0000"));
}

TEST(EcrSimulator, UnansweredEnqIsRepeatedThreeTimesAtMost)
{
    TScriptedPc pc;
    AskStatus(pc);
    // AskStatus has already received the first ENQ, so these two make three in all. After that the
    // register stays silent.
    EXPECT_EQ(pc.Listen(3100), Enq);
    EXPECT_EQ(pc.Listen(3100), Enq);
    EXPECT_EQ(pc.Listen(10000), "");
}

TEST(EcrSimulator, UnknownCommandRefusedAndReported)
{
    TScriptedPc pc;
    pc.Select();
    EXPECT_EQ(pc.Say(SimFrame('0', "/77-00/")), Eot);
    // The refusal is kept in the register itself and survives the reconnection. The next status
    // read reports it, and the read after that shows 0000 again.
    EXPECT_EQ(pc.Reg.Status, SimStatusBadCommand);
    pc.Reconnect();
    AskStatus(pc);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0101"));
    pc.Say(Ack);
    pc.Reconnect();
    AskStatus(pc);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0000"));
}

TEST(EcrSimulator, StatusOptionReportedByEveryRead)
{
    TScriptedPc pc("status=0401");
    for (int i = 0; i < 2; ++i) {
        AskStatus(pc);
        // A status given as an option is not cleared by a completed read, in contrast to one left
        // by a refused command.
        EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0401"));
        pc.Say(Ack);
        pc.Reconnect();
    }
}

TEST(EcrSimulator, TimedStatusRunsOut)
{
    TScriptedPc pc;
    pc.Reg.SetTimedStatus(0x0208, 1000);
    AskStatus(pc);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0208"));
    pc.Say(Ack);
    pc.Listen(1000);
    pc.Reconnect();
    AskStatus(pc);
    EXPECT_EQ(Visible(pc.Say(Ack)), StatusFrame("0000"));
}

TEST(EcrSimulator, DsrFollowsDtrAfterItsDelay)
{
    TScriptedPc pc;
    EXPECT_TRUE(pc.Sim->Lines().Dsr);
    EXPECT_TRUE(pc.Sim->Lines().Dcd);
    EXPECT_TRUE(pc.Sim->Lines().Cts);
    pc.Sim->PcSetRts(false, pc.NowUs());
    EXPECT_FALSE(pc.Sim->Lines().Cts);
    pc.Sim->PcSetDtr(false, pc.NowUs());
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    pc.Sim->PcSetDtr(true, pc.NowUs());
    // The delay is announced as an event in microseconds: 20'000 is the 20 ms that the two Listen
    // calls divide into 19 and 1. CTS, by contrast, follows RTS at once.
    EXPECT_EQ(pc.Sim->NextEventUs(), pc.NowUs() + 20'000);
    pc.Listen(19);
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    pc.Listen(1);
    EXPECT_TRUE(pc.Sim->Lines().Dsr);
}

TEST(EcrSimulator, DroppedDtrAbandonsTheExchange)
{
    TScriptedPc pc;
    AskStatus(pc);
    pc.Sim->PcSetDtr(false, pc.NowUs());
    // The ENQ was still unanswered and would be repeated within 3.1 s, so 5 s of silence shows
    // that the exchange was dropped.
    EXPECT_EQ(pc.Listen(5000), "");
}

TEST(EcrSimulator, NoDsrIsDeaf)
{
    TScriptedPc pc("nodsr");
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    EXPECT_EQ(pc.Say(SimSelection(1)), "");
}

TEST(EcrSimulator, PowerOffUntilTheNextConnection)
{
    TScriptedPc pc;
    // A negative time means no automatic return: a minute passes without DSR, and the reconnection
    // brings it back.
    pc.Reg.PowerOff(-1);
    pc.Listen(60000);
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    EXPECT_EQ(pc.Say(SimSelection(1)), "");
    pc.Reconnect();
    EXPECT_TRUE(pc.Sim->Lines().Dsr);
}

TEST(EcrSimulator, PowerOffForATime)
{
    TScriptedPc pc;
    pc.Reg.PowerOff(3000);
    pc.Listen(2999);
    EXPECT_FALSE(pc.Sim->Lines().Dsr);
    // After 2999 of 3000 ms, 1 ms is left, which is 1000 in the clock's microseconds.
    EXPECT_EQ(pc.Sim->NextEventUs(), pc.NowUs() + 1000);
    pc.Listen(1);
    EXPECT_TRUE(pc.Sim->Lines().Dsr);
}

TEST(EcrSimulator, WireTimeAndReactionAt19200)
{
    std::int64_t byteUs = SimByteUs(19200);
    // Ten bit times at 19200 bit/s are 520.8 microseconds, and the fraction is dropped.
    EXPECT_EQ(byteUs, 520);
    TScriptedPc pc("", byteUs);
    std::int64_t sent = pc.NowUs();
    EXPECT_EQ(pc.Say(SimSelection(1)), Ack);
    // Ten bytes out, 2 ms to think, one byte back.
    EXPECT_EQ(pc.Arrivals().at(0), sent + 10 * byteUs + 2000 + byteUs);
    EXPECT_EQ(pc.Sim->PcTransmitEndUs(), sent + 10 * byteUs);
}

TEST(EcrSimulator, DelayOptionSlowsEveryAnswer)
{
    TScriptedPc pc("delay=2500");
    std::int64_t sent = pc.NowUs();
    // The listening time is raised to 3000 ms so that it outlasts the delay. The answer comes
    // after 2500 + 2 ms: the option adds to the normal reaction time, and no wire time is counted
    // here.
    EXPECT_EQ(pc.Say(SimSelection(1), 3000), Ack);
    EXPECT_EQ(pc.Arrivals().at(0), sent + 2'502'000);
}

// A command that takes further messages and answers with two.
class TEchoSession final : public ISimSession {
  public:
    explicit TEchoSession(std::vector<std::string>& log) : log(log) {}
    TSimVerdict Take(std::string_view text) override
    {
        if (text == "bad") {
            // Refuses with a status, which the register keeps; the text is not logged.
            return {false, 0x0406};
        }
        log.emplace_back(text);
        return {};
    }
    std::vector<std::string> Answer() override { return {"A1", "A2"}; }
    void Completed() override { log.emplace_back("done"); }

  private:
    // Borrowed from the test, so the log has to outlive the simulator that holds the session.
    std::vector<std::string>& log;
};

struct EcrSimulatorSession : ::testing::Test {
    std::vector<std::string> log;
    void Install(TScriptedPc& pc)
    {
        pc.Handlers.Add("/55-", [this](TSimRegister&, std::string_view command, TSimVerdict&) {
            // The opening command is passed to the handler and not to Take, so it is logged here.
            log.emplace_back(command);
            return std::make_unique<TEchoSession>(log);
        });
    }
};

TEST_F(EcrSimulatorSession, MessagesReachTheSessionAndAnswersCarrySequence)
{
    TScriptedPc pc;
    Install(pc);
    pc.Select();
    EXPECT_EQ(pc.Say(SimFrame('0', "/55-x/")), Ack);
    EXPECT_EQ(pc.Say(SimFrame('1', "one")), Ack);
    EXPECT_EQ(pc.Say(SimFrame('2', "two")), Ack);
    EXPECT_EQ(pc.Say(Eot), Enq);
    // The register numbers its own messages from 0, independently of the 0 to 2 used by the PC.
    EXPECT_EQ(pc.Say(Ack), SimFrame('0', "A1"));
    EXPECT_EQ(pc.Say(Ack), SimFrame('1', "A2"));
    EXPECT_EQ(log, (std::vector<std::string>{"/55-x/", "one", "two"}));
    EXPECT_EQ(pc.Say(Ack), Eot);
    // Completed is called after the ACK of the last answer, together with the closing EOT.
    EXPECT_EQ(log.back(), "done");
}

TEST_F(EcrSimulatorSession, SessionRefusalEndsTheExchangeWithItsStatus)
{
    TScriptedPc pc;
    Install(pc);
    pc.Select();
    pc.Say(SimFrame('0', "/55-x/"));
    EXPECT_EQ(pc.Say(SimFrame('1', "bad")), Eot);
    EXPECT_EQ(pc.Reg.Status, 0x0406);
    // The refusal has ended the exchange, so a further message gets no answer at all, not even a
    // NAK.
    EXPECT_EQ(pc.Say(SimFrame('2', "more")), "");
}

TEST_F(EcrSimulatorSession, AnswerNotAcknowledgedIsNotCompleted)
{
    TScriptedPc pc;
    Install(pc);
    pc.Select();
    pc.Say(SimFrame('0', "/55-x/"));
    pc.Say(Eot);
    pc.Say(Ack);
    // A1 was sent but not acknowledged. EOT in place of the ACK ends the exchange without
    // Completed.
    EXPECT_EQ(pc.Say(Eot), ""); // the PC breaks off
    EXPECT_NE(log.back(), "done");
}

// Answers made one at a time; the log shows when the engine asks for each.
class TStreamSession final : public ISimSession {
  public:
    explicit TStreamSession(std::vector<std::string>& log) : log(log) {}
    TSimVerdict Take(std::string_view) override { return {}; }
    bool NextAnswer(std::string& text) override
    {
        // Logged before the end check, so the call that finds nothing more is counted too: three
        // messages give four entries.
        log.push_back("next");
        if (made == 3) {
            return false;
        }
        text = std::to_string(++made).insert(0, 1, 'M');
        return true;
    }
    void Completed() override { log.emplace_back("done"); }

  private:
    std::vector<std::string>& log;
    int made = 0;
};

TEST(EcrSimulatorStream, EachAnswerIsAskedForAfterTheAckOfTheOneBefore)
{
    // Declared before the PC, so it is destroyed after the sessions that refer to it.
    std::vector<std::string> log;
    TScriptedPc pc;
    pc.Handlers.Add("/56-", [&log](TSimRegister&, std::string_view, TSimVerdict&) {
        return std::make_unique<TStreamSession>(log);
    });
    pc.Select();
    EXPECT_EQ(pc.Say(SimFrame('0', "/56-/")), Ack);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pc.Say(Eot), Enq);
    // The first answer is already fetched when the PC's EOT arrives, before the ENQ is
    // acknowledged.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(pc.Say(Ack), SimFrame('0', "M1"));
    // A repetition is the same message, not a new one.
    EXPECT_EQ(pc.Say(Nak), SimFrame('0', "M1"));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(pc.Say(Ack), SimFrame('1', "M2"));
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(pc.Say(Ack), SimFrame('2', "M3"));
    EXPECT_EQ(pc.Say(Ack), Eot);
    EXPECT_EQ(log, (std::vector<std::string>{"next", "next", "next", "next", "done"}));
}

TEST(EcrSimulatorHandlers, LongestPrefixWins)
{
    TSimHandlers handlers;
    int chosen = 0;
    auto handler = [&chosen](int n) {
        return [&chosen, n](TSimRegister&, std::string_view, TSimVerdict&) -> std::unique_ptr<ISimSession> {
            chosen = n;
            return nullptr;
        };
    };
    // Added from the shortest to the longest, so taking the first match would always give 1.
    handlers.Add("/1", handler(1));
    handlers.Add("/10-", handler(2));
    handlers.Add("/10-00/", handler(3));
    TSimRegister reg;
    TSimVerdict verdict;
    struct TCase {
        const char* Command;
        int Chosen;
    };
    // The first command matches all three prefixes, the second matches /1 and /10-, and the third
    // matches /1 alone.
    for (TCase c : {TCase{"/10-00/12", 3}, TCase{"/10-01/", 2}, TCase{"/11-", 1}}) {
        const TSimHandler* found = handlers.Find(c.Command);
        ASSERT_NE(found, nullptr) << c.Command;
        (*found)(reg, c.Command, verdict);
        EXPECT_EQ(chosen, c.Chosen) << c.Command;
    }
    EXPECT_EQ(handlers.Find("/2"), nullptr);
}

} // namespace
} // namespace vartoki::test

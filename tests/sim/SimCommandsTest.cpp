// The simulated register's side of the single commands, handler by handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {
namespace {

// A register with its handlers but no engine: the tests play the engine's part themselves,
// offering a command, asking for the answer, calling Completed and setting the clock.
struct TRegisterBench {
    explicit TRegisterBench(const std::string& options = "")
    {
        TSimOptions parsed;
        std::string error;
        EXPECT_TRUE(parsed.Parse(options, error)) << error;
        // Built only once the options are parsed, and before the handlers, whose installation
        // needs the register.
        reg = std::make_unique<TSimRegister>(parsed);
        InstallStandardHandlers(handlers, *reg);
    }

    // The verdict on the first message of an exchange; the session, if any, in session.
    TSimVerdict Offer(const std::string& command)
    {
        // The handler fills in the verdict by reference. With no handler it keeps its default
        // value, so the EXPECT below is what reports an unknown command.
        TSimVerdict verdict;
        const TSimHandler* handler = handlers.Find(command);
        EXPECT_NE(handler, nullptr) << command;
        if (handler != nullptr) session = (*handler)(*reg, command, verdict);
        return verdict;
    }

    // Declared before session so that it is destroyed after it; a session acts on the register
    // when it completes.
    std::unique_ptr<TSimRegister> reg;
    TSimHandlers handlers;
    std::unique_ptr<ISimSession> session;
};

struct TVerdictCase {
    const char* Command;
    std::uint16_t Status; // 0: accepted
};

TEST(SimCommands, AcceptOrRefuseByForm)
{
    // Refusals differ by cause. A wrong shape, such as a missing slash, a missing field or a wrong
    // digit count, gives 0x0600. A well-formed job number out of range gives 0x0611: for /32, 0001
    // and 00FF pass while 0000 and 0100 do not. A range that cannot be read, such as 1--2 or a
    // lone comma, gives 0x0613.
    const TVerdictCase cases[] = {
        {"/32-00/0001////00/", 0},
        {"/32-02/001A/03/04//07/", 0},
        {"/32-00/00FF//0101-3112,5//00/", 0},
        {"/30-00/0005/0C/012C/0000/00/", 0},
        {"/32-00/0000////00/", 0x0611},
        {"/32-00/0100////00/", 0x0611},
        {"/30-00/0000/0C/012C/0000/00/", 0x0611},
        {"/32-00/0001//1--2//00/", 0x0613},
        {"/32-00/0001//,//00/", 0x0613},
        {"/32-00/0001////00", 0x0600},    // no closing slash
        {"/32-00/0001///00/", 0x0600},    // a field short
        {"/32-00/0001//x/y/00/", 0x0600}, // the empty field is not empty
        {"/32-00/001/////00/", 0x0600},   // three-digit job number
        {"/32-0g/0001////00/", 0x0600},
        {"/32-00/0001/7///00/", 0x0600}, // one-digit count
        {"/32-00/0001////xy/", 0x0600},
        {"/30-00/0005/C/012C/0000/00/", 0x0600},
        {"/30-00/0005/0C/012C/00/00/", 0x0600},
        {"/91-00/", 0},
        {"/91-01/", 0x0600},
        {"/90-00/", 0},
        {"/90-01/", 0x0600},
        {"/92-00/hello/", 0x0101},
    };
    for (const TVerdictCase& c : cases) {
        // A new bench per case keeps an accepted command from affecting the verdict on the next.
        TRegisterBench bench;
        TSimVerdict v = bench.Offer(c.Command);
        EXPECT_EQ(v.Accept, c.Status == 0) << c.Command;
        if (c.Status != 0) {
            EXPECT_EQ(v.Status, c.Status) << c.Command;
        } else {
            // An accepted command must also leave a session, since the rest of the exchange runs
            // on it.
            EXPECT_NE(bench.session, nullptr) << c.Command;
        }
    }
}

TEST(SimCommands, ReportRunsForItsTimeOnceTheExchangeIsOver)
{
    TRegisterBench bench("report-ms=3000,report-answers");
    bench.reg->SetNow(1000);
    ASSERT_TRUE(bench.Offer("/32-00/0001////00/").Accept);
    EXPECT_TRUE(bench.session->Answer().empty());
    EXPECT_EQ(bench.reg->TakeStatus(), 0); // not before the exchange ends
    // The report's time counts from here and not from the offer: completed at 1000 with 3000 ms to
    // run, it is still going at 3999 and over at 4000.
    bench.session->Completed();
    EXPECT_EQ(bench.reg->TakeStatus(), 0x0900);
    bench.reg->SetNow(3999);
    EXPECT_EQ(bench.reg->TakeStatus(), 0x0900);
    bench.reg->SetNow(4000);
    EXPECT_EQ(bench.reg->TakeStatus(), 0);
}

TEST(SimCommands, ReportKeepsTheRegisterBusyWhileItPrints)
{
    TRegisterBench bench("report-ms=3000");
    bench.reg->SetNow(1000);
    ASSERT_TRUE(bench.Offer("/32-00/0001////00/").Accept);
    bench.session->Completed();
    EXPECT_TRUE(bench.reg->Busy());
    // Without report-answers the running report shows as Busy and the status stays 0; with it, the
    // test above reads 0x0900 instead.
    EXPECT_EQ(bench.reg->TakeStatus(), 0);
    bench.reg->SetNow(3999);
    EXPECT_TRUE(bench.reg->Busy());
    bench.reg->SetNow(4000);
    EXPECT_FALSE(bench.reg->Busy());
}

TEST(SimCommands, ReportAndPowerOffAreRefusedDuringAReceipt)
{
    // The receipt option starts the register with a receipt open. The same commands are accepted
    // on a plain bench, so 0x0702 comes from that state and not from their form.
    for (const char* command : {"/32-00/0001////00/", "/30-00/0005/0C/012C/0000/00/", "/91-00/"}) {
        TRegisterBench bench("receipt");
        TSimVerdict v = bench.Offer(command);
        EXPECT_FALSE(v.Accept) << command;
        EXPECT_EQ(v.Status, 0x0702) << command;
    }
}

TEST(SimCommands, PowerOffLastsUntilTheNextConnectionOrItsTime)
{
    TRegisterBench untilConnection;
    ASSERT_TRUE(untilConnection.Offer("/91-00/").Accept);
    // Accepting the command does not switch the register off yet; that waits for Completed, so the
    // exchange can still finish.
    EXPECT_FALSE(untilConnection.reg->PoweredOff());
    untilConnection.session->Completed();
    EXPECT_TRUE(untilConnection.reg->PoweredOff());
    // Without off-ms no amount of time brings the register back, only a new connection.
    untilConnection.reg->SetNow(1'000'000);
    EXPECT_TRUE(untilConnection.reg->PoweredOff());
    untilConnection.reg->ConnectionStarted();
    EXPECT_FALSE(untilConnection.reg->PoweredOff());

    TRegisterBench timed("off-ms=500");
    ASSERT_TRUE(timed.Offer("/91-00/").Accept);
    timed.session->Completed();
    EXPECT_TRUE(timed.reg->PoweredOff());
    // With off-ms the time alone is enough: no ConnectionStarted is needed here.
    timed.reg->SetNow(500);
    EXPECT_FALSE(timed.reg->PoweredOff());
}

TEST(SimCommands, StandardParametersAnswerOneHeaderPerTableFile)
{
    TRegisterBench bench;
    ASSERT_TRUE(bench.Offer("/90-00/").Accept);
    std::vector<std::string> headers = bench.session->Answer();
    ASSERT_EQ(headers.size(), bench.reg->Tables->Files().size());
    for (const std::string& h : headers) {
        EXPECT_EQ(h.size(), 120u) << h;
        EXPECT_EQ(h.substr(0, 6), "/HDR1/");
        // The search starts at 6 to skip the tag, whose slashes and letters are not all hex
        // digits.
        EXPECT_EQ(h.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << h;
    }
    // File 12: A 3 bytes, B 15, count field 5, one block.
    std::string file12 = "/HDR1/"
                         "12"
                         "00"
                         "0005"
                         "00"
                         "0000"
                         "01"
                         "01"
                         "03"
                         "0F" +
                         std::string(92, '0');
    // Searched for by content, so the order of the headers does not matter.
    EXPECT_NE(std::find(headers.begin(), headers.end(), file12), headers.end());
}

} // namespace
} // namespace vartoki

#include <gtest/gtest.h>

#include <string>

#include "operations/TaskBench.h"
#include <vartoki/jobstate/Param.h>
#include <vartoki/operations/MailTask.h>
#include <vartoki/operations/PowerOffTask.h>

namespace vartoki::testing {
namespace {

// /U absent gets an empty value, so that the status follows only a failure; a
// /U of the job's own is kept.
TEST(PowerOffTask, InitFillsInOnlyAnAbsentU)
{
    struct TCase {
        const char* Params;
        const char* U;
    };
    const TCase cases[] = {{"/XO", ""}, {"/XO/U", ""}, {"/XO/Ux", "x"}, {"/XO/Y3/U12/W1", "12"}};
    for (const TCase& c : cases) {
        TTaskBench bench;
        bench.SetParams(c.Params);
        TPowerOffTask task(bench.job, bench.link);
        ASSERT_TRUE(task.Init(1, bench.job.Params)) << c.Params;
        EXPECT_EQ(task.state, tsFailed) << c.Params; // until Select
        ASSERT_TRUE(bench.job.Params.IsSet('U')) << c.Params;
        EXPECT_EQ(bench.job.Params.GetValue('U').Str(), c.U) << c.Params;
        EXPECT_EQ(bench.job.ErrorState.Code, 0) << c.Params;
    }
}

TEST(PowerOffTask, BadRegisterNumberKeepsItsCode)
{
    TTaskBench bench;
    bench.SetParams("/XO");
    TPowerOffTask task(bench.job, bench.link);
    EXPECT_FALSE(task.Init(1000000, bench.job.Params));
    EXPECT_EQ(bench.job.ErrorState.Code, 0x13A2);
}

TEST(PowerOffTask, StatusOnlyOnErrorWithoutParametersIsAnInternalError)
{
    TTaskBench bench;
    TPowerOffTask task(bench.job, bench.link);
    task.StatusOnlyOnError();
    EXPECT_EQ(bench.job.ErrorState.Code, 0x9999);
}

// Only a successful end leaves DTR and RTS raised.
TEST(PowerOffTask, FinishKeepsTheLinesOnlyAfterSuccess)
{
    struct TCase {
        bool Ok;
        bool Drop;
        std::uint8_t State;
    };
    for (const TCase& c : {TCase{true, false, tsSucceeded}, TCase{false, true, tsFailed}}) {
        TTaskBench bench;
        bench.SetParams("/XO");
        TPowerOffTask task(bench.job, bench.link);
        TTransmitter machine(bench.job, bench.link);
        ASSERT_TRUE(task.Init(1, bench.job.Params));
        task.SetMachine(&machine);
        task.Select();
        task.Finish(c.Ok);
        EXPECT_EQ(task.state, c.State);
        EXPECT_EQ(machine.DropDtrAtEnd(), c.Drop) << c.Ok;
        EXPECT_EQ(machine.DropRtsAtEnd(), c.Drop) << c.Ok;
    }

    TTaskBench bench;
    bench.SetParams("/XO");
    TPowerOffTask alone(bench.job, bench.link);
    ASSERT_TRUE(alone.Init(1, bench.job.Params));
    alone.Select();
    alone.Finish(true); // no machine to tell
    EXPECT_EQ(alone.state, tsSucceeded);
}

TEST(PowerOffTask, SendsTheOneFixedFrame)
{
    TTaskBench bench;
    bench.SetParams("/XO");
    TPowerOffTask task(bench.job, bench.link);
    ASSERT_TRUE(task.Init(1, bench.job.Params));
    task.Select();
    task.message.NextSeq();
    bool last = false;
    TShortStr block;
    task.NextBlock(last, block);
    EXPECT_TRUE(last);
    EXPECT_EQ(block.Str(), "\x02"
                           "1/91-00/7A\r");
    EXPECT_EQ(task.message.seq, '0');
    task.NextBlock(last, block);
    EXPECT_EQ(block.Str(), "\x02"
                           "0/91-00/7B\r");
}

// Mail is refused by Init; should an exchange ever ask it for a block, it ends
// the exchange with the same reason rather than fail without a code.
TEST(MailTask, RefusesInInitAndInAnyBlock)
{
    TTaskBench bench;
    bench.SetParams("/XM/E1000000/Fx.txt");
    TMailTask task(bench.job, bench.link);
    EXPECT_FALSE(task.Init(1000000, bench.job.Params));
    EXPECT_EQ(bench.job.ErrorState.Code, 0x1301); // not the register number's 0x13A2
    EXPECT_FALSE(bench.job.ErrorState.StatusCheckAllowed());
    EXPECT_TRUE(task.IsFailed());

    bench.job.Errors().Reset();
    bool last = false;
    TShortStr block("x");
    task.NextBlock(last, block);
    EXPECT_TRUE(last);
    EXPECT_TRUE(block.Empty());
    EXPECT_TRUE(task.IsFailed());
    EXPECT_EQ(bench.job.ErrorState.Code, 0x1301);
}

} // namespace
} // namespace vartoki::testing

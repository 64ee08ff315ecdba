// The task base and the status task as the driver uses them.

#include <stdexcept>

#include "DriverFixture.h"
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/link/Link.h>
#include <vartoki/operations/Operations.h>
#include <vartoki/operations/StatusTask.h>

namespace vartoki::testing {
namespace {

// Hands out one empty block marked as the last and overrides nothing else, so the tests below see
// the behaviour of TTask itself.
class TSilentTask final : public TTask {
  public:
    using TTask::TTask;
    void NextBlock(bool& last, TShortStr& block) override
    {
        last = true;
        block.Clear();
    }
};

class DriverTaskTest : public DriverFixture {
  protected:
    // The base class is constructed first, so job exists when the link is built on it.
    DriverTaskTest() : link(job) {}
    TLink link;
};

TEST_F(DriverTaskTest, RegisterNumberMustHaveAtMostSixDigits)
{
    struct TCase {
        std::int32_t address;
        bool ok;
    };
    for (TCase c : {TCase{0, true}, TCase{999999, true}, TCase{1000000, false}, TCase{-1, false}}) {
        // The error stays in the job from one pass to the next: without the reset, the 0x13A2 left
        // by 1000000 could let the -1 case pass.
        job.Errors().Reset();
        TSilentTask task(job, link);
        EXPECT_EQ(task.Init(c.address, job.Params), c.ok) << c.address;
        EXPECT_EQ(job.ErrorState.Code, c.ok ? 0 : 0x13A2) << c.address;
        // Even a successful Init leaves the task failed until Select sets it running, so a task
        // whose exchange never starts does not count as done. param points at the caller's object,
        // also after a refusal, and that object has to outlive the task's use of it.
        EXPECT_EQ(task.state, tsFailed);
        EXPECT_EQ(task.param, &job.Params);
    }
}

TEST_F(DriverTaskTest, SelectStartsTheExchange)
{
    TSilentTask task(job, link);
    ASSERT_TRUE(task.Init(42, job.Params));
    task.message.seq = '5';
    // Three EOT, the number padded to six digits, then ENQ: 42 becomes 000042. The literal is
    // split because the digits would otherwise be read into the \x04 escape.
    EXPECT_EQ(task.Select().Str(), std::string("\x04\x04\x04"
                                               "000042\x05"));
    EXPECT_EQ(task.state, tsRunning);
    EXPECT_EQ(task.message.seq, '0');
}

TEST_F(DriverTaskTest, FailedTaskStaysFailed)
{
    TSilentTask task(job, link);
    task.Init(1, job.Params);
    // Success counts only while the task is running, so this call before Select changes nothing. A
    // later Finish(false) does overturn a success, and Finish(true) cannot bring it back.
    task.Finish(true);
    EXPECT_TRUE(task.IsFailed());
    task.Select();
    task.Finish(true);
    EXPECT_EQ(task.state, tsSucceeded);
    EXPECT_TRUE(task.IsDone());
    task.Finish(false);
    EXPECT_EQ(task.state, tsFailed);
    task.Finish(true);
    EXPECT_EQ(task.state, tsFailed);
}

TEST_F(DriverTaskTest, BaseTaskRefusesEveryMessage)
{
    TSilentTask task(job, link);
    TByteBuffer rx;
    // The frame's sum is right, so the refusal comes from the base class and not from a damaged
    // block.
    rx.AppendStr("0/99-00/73\r");
    EXPECT_FALSE(task.TakeBlock(rx));
}

TEST_F(DriverTaskTest, StatusOnlyOnErrorGivesUAnEmptyValue)
{
    job.Params.Parse("/XO/P1");
    TSilentTask task(job, link);
    task.Init(1, job.Params);
    task.StatusOnlyOnError();
    EXPECT_TRUE(job.Params.IsSet('U'));
    EXPECT_TRUE(job.Params.IsEmpty('U'));

    job.Params.Parse("/XO/P1/Ux");
    task.Init(1, job.Params);
    task.StatusOnlyOnError();
    EXPECT_EQ(job.Params.GetValue('U'), "x");
}

TEST_F(DriverTaskTest, StatusOnlyOnErrorWithoutParametersIsAnInternalError)
{
    TSilentTask task(job, link);
    task.StatusOnlyOnError();
    EXPECT_EQ(job.ErrorState.Code, 0x9999);
}

struct TStatusCase {
    const char* name;
    std::uint16_t before;
    const char* answer;
    std::uint16_t after;
};

class DriverStatusTaskTest : public DriverTaskTest, public ::testing::WithParamInterface<TStatusCase> {};

TEST_P(DriverStatusTaskTest, AnswerSetsOrClearsTheError)
{
    const TStatusCase& c = GetParam();
    if (c.before != 0) job.Errors().SetError(c.before, true);
    TStatusTask task(job, link);
    ASSERT_TRUE(task.Init(1, job.Params));
    TByteBuffer rx;
    // TakeBlock expects the text from the sequence digit on, so the character in front of it is
    // dropped.
    rx.AppendStr(RegisterFrame('0', c.answer).substr(1));
    EXPECT_TRUE(task.TakeBlock(rx)) << c.name;
    EXPECT_EQ(job.ErrorState.Code, c.after) << c.name;
    // The flag falls only when the answer brings in a new code; an error that is cleared or kept
    // leaves it set.
    EXPECT_EQ(job.ErrorState.StatusCheck, c.after == 0 || c.after == c.before) << c.name;
}

// Of the errors tried, 0000 erases 0x1001 alone, while a non-zero answer replaces what was there.
// The cases are named by index because a GoogleTest name may not hold the spaces of the
// descriptions.
INSTANTIATE_TEST_SUITE_P(
    Answers, DriverStatusTaskTest,
    ::testing::Values(TStatusCase{"clean after no line", 0x1001, "0000", 0},
                      TStatusCase{"clean after a refusal", 0x2000, "0000", 0x2000},
                      TStatusCase{"clean after an unexpected end", 0x2100, "0000", 0x2100},
                      TStatusCase{"clean after an incomplete fiscal read", 0xE001, "0000", 0xE001},
                      TStatusCase{"register code", 0, "0401", 0x0401},
                      TStatusCase{"register code replaces a refusal", 0x2000, "0702", 0x0702},
                      TStatusCase{"only four digits count", 0, "0000FFFF", 0}),
    [](const ::testing::TestParamInfo<TStatusCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(DriverTaskTest, StatusAnswerWithABadSumIsRefused)
{
    TStatusTask task(job, link);
    ASSERT_TRUE(task.Init(1, job.Params));
    TByteBuffer rx;
    rx.AppendStr(BadFrame('0', "0401").substr(1));
    EXPECT_FALSE(task.TakeBlock(rx));
    // A bad sum leaves no error in the job, so the repeat that follows a NAK can still end it
    // cleanly.
    EXPECT_FALSE(job.ErrorState.HasError());
}

TEST_F(DriverTaskTest, StatusRequestDependsOnJAndTheError)
{
    job.Params.Parse("/XS/P1/J1");
    TStatusTask task(job, link);
    ASSERT_TRUE(task.Init(1, job.Params));
    bool last = false;
    TShortStr block;
    task.NextBlock(last, block);
    EXPECT_TRUE(last);
    EXPECT_EQ(block.Str(), "\x02"
                           "0/99-01/" +
                               CheckSum("0/99-01/").Str() + "\r");
    // A pending error outranks /J1 and turns the request back to 99-00. The sequence digit stays
    // '0' although the task has now made two blocks.
    job.Errors().SetError(0x1001, false);
    task.NextBlock(last, block);
    EXPECT_EQ(block.Str(), "\x02"
                           "0/99-00/73\r");
    EXPECT_EQ(task.message.seq, '0');
}

TEST_F(DriverTaskTest, MakeStatusTaskMakesOne)
{
    std::unique_ptr<TTask> task = MakeStatusTask(job, link);
    ASSERT_NE(task, nullptr);
    EXPECT_NE(dynamic_cast<TStatusTask*>(task.get()), nullptr);
}

using DriverGuardTest = DriverFixture;

TEST_F(DriverGuardTest, ExceptionEndsTheJobWithMinusOneAndClosesTheLink)
{
    // The throw comes from inside the running job, after the link was opened; the single
    // disconnection below shows that this way out closes it too.
    reg.OnTime = [](std::int64_t now) {
        if (now > 1000) throw std::runtime_error("line lost");
    };
    EXPECT_EQ(Run("/XS/P1"), -1);
    EXPECT_EQ(message, "Modu\xB3 komunikacyjny nie zakonczy\xB3 jeszcze dzia\xB3"
                       "ania."); // Windows-1250
    EXPECT_EQ(reg.Connections, 1);
    EXPECT_EQ(reg.Disconnections, 1);
    EXPECT_FALSE(display.DisplayActive);
}

TEST_F(DriverGuardTest, LinkIsClosedAfterEveryJob)
{
    reg.AnswerStatus("0000");
    Run("/XS/P1");
    // "/X D" is no operation the catalogue knows, yet the link is opened and closed for it as
    // well.
    Run("/X D/P1");
    EXPECT_EQ(reg.Connections, 2);
    EXPECT_EQ(reg.Disconnections, 2);
}

} // namespace
} // namespace vartoki::testing

// The worker thread and the hand-off of its result, with jobs on a virtual clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <stdexcept>
#include <system_error>

#include "support/RecordingDisplay.h"
#include <vartoki/frontends/jobs/JobHandOff.h>
#include <vartoki/jobcontrol/RunDriver.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/sim/line/SimBackend.h>

namespace vartoki::testing {
namespace {

// Exercises a hand-off that runs a job on a worker thread and gives its outcome to the thread that
// started it: Start launches the job, Wait polls for its end, and Busy stays true while the worker
// is there. Most tests share the fixture's job context, built on a recording display, a virtual
// clock and a simulated port. Runner lambdas replace the real job where a test picks the timing or
// the failure. A runner blocked on a promise has to be released before its end is waited for. The
// constant is the message expected from a job that threw before it finished.
constexpr const char* UnfinishedUtf8 = "Moduł komunikacyjny nie zakonczył jeszcze działania.";

// A display whose lines throw, as a broken sink would.
class TThrowingDisplay final : public TRecordingDisplay {
  public:
    // The throw happens on the worker, so it has to be caught there: an exception that left a
    // std::thread body would end the process.
    void AddLine(const TShortStr&) override { throw std::runtime_error("display gone"); }
};

// A hand-off whose waits fail or are recorded.
class TProbedHandOff final : public TJobHandOff {
  public:
    using TJobHandOff::TJobHandOff;
    // An error of 0 is a case of its own below, so -1 and not 0 switches the failure off.
    int FailWith = -1;       // >= 0: every wait throws this system error
    bool FailLaunch = false; // the worker thread cannot be created
    // Every requested wait length in call order, including the waits that then throw.
    std::vector<std::uint32_t> Asked;

  protected:
    bool WaitForEnd(std::uint32_t ms) override
    {
        Asked.push_back(ms);
        if (FailWith >= 0) throw std::system_error(FailWith, std::system_category());
        return TJobHandOff::WaitForEnd(ms);
    }
    // Throws instead of creating a thread, as std::thread does when the system has no resources
    // left; body is then never run.
    std::thread Launch(std::function<void()> body) override
    {
        if (FailLaunch) throw std::system_error(EAGAIN, std::system_category());
        return TJobHandOff::Launch(std::move(body));
    }
};

class HandOff : public ::testing::Test {
  protected:
    HandOff() : display(clock), job(display, clock)
    {
        // Opens every device on the simulation and hands it the job's own clock, so the line and
        // the job share the same virtual time.
        job.PortOpener = [this](const std::string& device, TPortError& error) {
            return OpenSimBackend(device, job.Clock, error);
        };
    }

    // Waits until the worker has delivered (each wait returns as soon as it ends).
    static TJobOutcome Collect(TJobHandOff& handOff)
    {
        // An empty optional says only that this wait ran out, so the loop asks again. It sets no
        // deadline, and an outcome is handed out once: call it once for each started job.
        for (;;) {
            if (auto outcome = handOff.Wait(MaxWaitMs)) return *outcome;
        }
    }

    // Members are built in this order, whatever the initializer list says: the display and the job
    // take the clock, so it has to come first.
    TVirtualClock clock;
    TRecordingDisplay display;
    TJobContext job;
};

// The three runs reuse one hand-off, which also shows that nothing carries over: 0x1200 and its
// text follow a run that gave 0 and no text.
TEST_F(HandOff, JobResultsReachTheStartingThreadInUtf8)
{
    struct TCase {
        const char* params;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {"/XS/Psim:number=61/E61", 0, ""},
        {"/XS", 0x1200, "Brak obowiązkowego parametru /P"},
        {"/XS/LM", 0x1200, "Brak obowiązkowego parametru /P"}, // Mazovia: decoded all the same
    };
    TJobHandOff handOff(job);
    for (const TCase& c : cases) {
        ASSERT_TRUE(handOff.Start(c.params)) << c.params;
        TJobOutcome outcome = Collect(handOff);
        EXPECT_EQ(outcome.Code, c.code) << c.params;
        EXPECT_EQ(outcome.Message, c.message) << c.params;
        EXPECT_FALSE(handOff.Busy());
        EXPECT_FALSE(display.DisplayActive.load());
    }
}

TEST_F(HandOff, ResultItemsAreCopiedWithTheOutcome)
{
    // Both jobs name the same file, so the second depends on the first having ended with 0. The
    // outcome lists the items as NAME=value, each closed by CR LF.
    TJobHandOff handOff(job);
    ASSERT_TRUE(handOff.Start("/XU/Psim:number=62/E62/T31/AADE/Fhandoff_items.txt"));
    ASSERT_EQ(Collect(handOff).Code, 0);
    ASSERT_TRUE(handOff.Start("/XD/Psim:number=62/E62/T31/AADE/Fhandoff_items.txt"));
    TJobOutcome outcome = Collect(handOff);
    std::remove("handoff_items.txt"); // in the folder the test runs in
    EXPECT_EQ(outcome.Code, 0);
    EXPECT_EQ(outcome.ResultText, "WIP=14\r\nWYS=14\r\n");
}

TEST_F(HandOff, ExceptionsBecomeTheirCodes)
{
    // Inside the job: RunJob's own -1 and its text stand.
    job.PortOpener = [](const std::string&, TPortError&) -> std::unique_ptr<ISerialBackend> {
        throw std::runtime_error("opener broken");
    };
    // The throwing opener stays set on job for the rest of the test. The later hand-offs on this
    // job bring runners that open no port, so it does not reach them.
    TJobHandOff inJob(job);
    ASSERT_TRUE(inJob.Start("/XS/Psim"));
    TJobOutcome outcome = Collect(inJob);
    EXPECT_EQ(outcome.Code, -1);
    EXPECT_EQ(outcome.Message, UnfinishedUtf8);

    TVirtualClock otherClock;
    TThrowingDisplay throwing;
    TJobContext throwingJob(throwing, otherClock);
    TJobHandOff inDisplay(throwingJob);
    ASSERT_TRUE(inDisplay.Start(""));
    EXPECT_EQ(Collect(inDisplay).Code, -1);

    // Before the job set its code: 0x10000 with the exception's text.
    TJobHandOff before(job, [](TJobContext&, std::string_view, std::int32_t&, std::string&,
                               std::string_view) { throw std::length_error("parameter text too long"); });
    ASSERT_TRUE(before.Start("/XS"));
    outcome = Collect(before);
    EXPECT_EQ(outcome.Code, ExceptionCode);
    EXPECT_EQ(outcome.Message, "parameter text too long");

    // After it set one: the code stands.
    TJobHandOff after(
        job, [](TJobContext&, std::string_view, std::int32_t& code, std::string& message, std::string_view) {
            // Code and message are passed by reference, so what was written before the throw is
            // kept and the text "late" is lost.
            code = 0x1000;
            message = "set";
            throw std::runtime_error("late");
        });
    ASSERT_TRUE(after.Start("/XS"));
    outcome = Collect(after);
    EXPECT_EQ(outcome.Code, 0x1000);
    EXPECT_EQ(outcome.Message, "set");
}

// Start still returns true when the thread cannot be created; the failure comes back as the
// outcome of the next Wait. OnEnded is not called, so a caller must not rely on it alone to learn
// of the end.
TEST_F(HandOff, WorkerThatNeverStartsLeavesThePresetResult)
{
    TProbedHandOff handOff(job);
    handOff.FailLaunch = true;
    bool ended = false;
    handOff.OnEnded = [&ended] { ended = true; };
    ASSERT_TRUE(handOff.Start("/XS/Psim"));
    EXPECT_FALSE(handOff.Busy());
    EXPECT_FALSE(display.DisplayActive.load());
    std::optional<TJobOutcome> outcome = handOff.Wait(0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->Code, UnstartedCode);
    EXPECT_EQ(outcome->Message, UnstartedMessage);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(handOff.Wait(0)) << "an outcome is handed out once";
}

TEST_F(HandOff, FailedWaitGivesTheSystemCodeAndLeavesTheWorker)
{
    // An outcome code of 0 would read as success, so a system error of 0 becomes WaitFailedCode,
    // while EINVAL is passed on as it is.
    struct TCase {
        int error;
        std::int32_t code;
    } cases[] = {{EINVAL, EINVAL}, {0, WaitFailedCode}};
    for (const TCase& c : cases) {
        std::promise<void> release;
        // Shared, because the runner's lambda keeps its own copy and a plain future cannot be
        // copied.
        std::shared_future<void> released = release.get_future().share();
        TProbedHandOff handOff(job, [released](TJobContext&, std::string_view, std::int32_t& code,
                                               std::string& message, std::string_view) {
            released.wait();
            code = 7;
            message = "late";
        });
        handOff.FailWith = c.error;
        std::vector<std::string> asked;
        handOff.ContinueAfterWaitError = [&asked](int, const std::string& text) {
            asked.push_back(text);
            // The text is pushed first: the size is 1 at the first error, which gives Yes, and 2
            // at the second, which gives No.
            return asked.size() < 2; // the operator says Yes once, then No
        };
        ASSERT_TRUE(handOff.Start("/XS"));
        EXPECT_FALSE(handOff.Wait(MaxWaitMs)) << "Yes: waiting goes on";
        std::optional<TJobOutcome> outcome = handOff.Wait(MaxWaitMs);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->Code, c.code);
        EXPECT_EQ(outcome->Message, std::system_category().message(c.error));
        EXPECT_EQ(asked.size(), 2u);
        EXPECT_TRUE(handOff.Busy()) << "the worker is not stopped";
        EXPECT_FALSE(handOff.Start("/XS")) << "no second job beside it";
        release.set_value();
        // Waits have to be real again before the loop that sees the abandoned worker out.
        handOff.FailWith = -1;
        while (handOff.Busy()) {
            EXPECT_FALSE(handOff.Wait(MaxWaitMs)) << "its late result is dropped";
            std::this_thread::yield();
        }
    }
}

TEST_F(HandOff, WaitsAtMostASecondAndRefusesASecondJob)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TProbedHandOff handOff(job, [released](TJobContext& j, std::string_view params, std::int32_t& code,
                                           std::string& message, std::string_view port) {
        released.wait();
        RunJob(j, params, code, message, NoPortHandle, port);
    });
    std::atomic<int> endedCalls{0};
    handOff.OnEnded = [&endedCalls] { ++endedCalls; };
    ASSERT_TRUE(handOff.Start("/XS/Psim:number=63/E63"));
    EXPECT_TRUE(display.DisplayActive.load()) << "BeginRun before the worker runs";
    EXPECT_FALSE(handOff.Start("/XS"));
    EXPECT_FALSE(handOff.Wait(0));
    // The stop button before the job looks: it ends with 0xFFF1.
    handOff.Stop();
    release.set_value();
    TJobOutcome outcome;
    for (;;) {
        // Asks for far more than allowed on purpose: 60000 must be recorded as MaxWaitMs, while
        // the earlier Wait(0) is recorded as 0.
        if (auto got = handOff.Wait(60000)) {
            outcome = *got;
            break;
        }
    }
    for (std::uint32_t ms : handOff.Asked)
        EXPECT_LE(ms, MaxWaitMs);
    EXPECT_EQ(handOff.Asked.front(), 0u);
    EXPECT_EQ(handOff.Asked.back(), MaxWaitMs);
    EXPECT_EQ(outcome.Code, 0xFFF1);
    EXPECT_EQ(outcome.Message, "Transmisja przerwana przez użytkownika");
    EXPECT_EQ(endedCalls.load(), 1);
    // BeginRun of the next job forgets the stop request.
    ASSERT_TRUE(handOff.Start("/XS/Psim:number=63/E63"));
    EXPECT_FALSE(display.AbortRequested.load());
    EXPECT_EQ(Collect(handOff).Code, 0);
}

// The stop button pressed twice: the job's line sees the stop, then the second one, which
// also ends the waits that release the line.
TEST_F(HandOff, SecondStopReachesTheJobsLine)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TJobHandOff handOff(
        job, [released](TJobContext&, std::string_view, std::int32_t& code, std::string&, std::string_view) {
            released.wait();
            code = 0;
        });
    ASSERT_TRUE(handOff.Start("/XS"));
    // One token serves both runs. It follows the job's present state instead of keeping a copy:
    // true after the first Stop, false again after the next Start. Again() answers to the second
    // Stop alone.
    const TStopToken line = job.LineStop();
    EXPECT_FALSE(line.StopRequested());
    handOff.Stop();
    EXPECT_TRUE(line.StopRequested());
    EXPECT_FALSE(line.Again().StopRequested());
    handOff.Stop();
    EXPECT_TRUE(line.Again().StopRequested());
    release.set_value();
    // The future stays ready once released, so the second run passes without another release.
    Collect(handOff);
    // The next job begins with neither.
    ASSERT_TRUE(handOff.Start("/XS"));
    EXPECT_FALSE(line.StopRequested());
    EXPECT_FALSE(line.Again().StopRequested());
    Collect(handOff);
}

TEST_F(HandOff, PortNameReachesTheJobCut)
{
    std::string seen;
    TJobHandOff handOff(job, [&seen](TJobContext&, std::string_view, std::int32_t& code, std::string&,
                                     std::string_view port) {
        seen = port;
        code = 0;
    });
    ASSERT_TRUE(handOff.Start("/XS", std::string(300, 'p')));
    Collect(handOff);
    // Of the 300 characters given, 255 arrive. The worker writes seen, so it is read only after
    // Collect has returned.
    EXPECT_EQ(seen, std::string(255, 'p'));
}

} // namespace
} // namespace vartoki::testing

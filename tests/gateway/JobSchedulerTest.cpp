// The gateway's queues: one job at a time a line, the oldest waiting job first.

#include <gtest/gtest.h>

#include "frontends/gateway/JobScheduler.h"

namespace vartoki {
namespace {

// A job with just what the scheduler is tested on: its number, which decides who is older, and the
// register it waits for.
std::shared_ptr<TGatewayJob> Job(std::uint64_t seq, const std::string& reg)
{
    auto job = std::make_shared<TGatewayJob>();
    job->Seq = seq;
    job->Id = std::to_string(seq);
    job->Register = reg;
    return job;
}

TEST(JobScheduler, RegistersOnOneLineTakeTurnsOldestJobFirst)
{
    // Registers a and b share one line and c has its own, so three registers make two lines.
    TJobScheduler scheduler;
    scheduler.AddRegister("a", "rfc2217:127.0.0.1:4001");
    scheduler.AddRegister("b", "rfc2217:127.0.0.1:4001");
    scheduler.AddRegister("c", "/dev/ttyS0");
    auto a1 = Job(1, "a"), b2 = Job(2, "b"), a3 = Job(3, "a"), c4 = Job(4, "c");
    for (const auto& job : {a1, b2, a3, c4})
        scheduler.Enqueue(job);
    // Jobs 1 and 2 are ahead of job 3 on the shared line, though job 2 belongs to the other
    // register; job 4 does not count.
    EXPECT_EQ(scheduler.Position(*a3), 2u);
    EXPECT_EQ(scheduler.Lines().size(), 2u);

    // Taking returns the name of the register and makes its oldest job the running one; an empty
    // name means there is nothing to start.
    EXPECT_EQ(scheduler.TakeNextOnLine("rfc2217:127.0.0.1:4001"), "a");
    EXPECT_EQ(scheduler.Find("a")->Running, a1);
    EXPECT_EQ(scheduler.Position(*a1), 0u);
    EXPECT_EQ(scheduler.TakeNextOnLine("rfc2217:127.0.0.1:4001"), ""); // taken
    EXPECT_EQ(scheduler.TakeNextOnLine("/dev/ttyS0"), "c");            // another line runs beside it
    // Finishing frees the line and keeps the job as the register's last one until it is forgotten.
    scheduler.Finished(a1);
    EXPECT_EQ(scheduler.Find("a")->Last, a1);
    EXPECT_EQ(scheduler.TakeNextOnLine("rfc2217:127.0.0.1:4001"), "b"); // job 2 before job 3
    scheduler.Finished(b2);
    EXPECT_TRUE(scheduler.Remove(a3));
    // The job has already left the queue, so a second removal reports false.
    EXPECT_FALSE(scheduler.Remove(a3));
    EXPECT_EQ(scheduler.TakeNextOnLine("rfc2217:127.0.0.1:4001"), "");
    scheduler.Forget(a1);
    EXPECT_EQ(scheduler.Find("a")->Last, nullptr);
}

} // namespace
} // namespace vartoki

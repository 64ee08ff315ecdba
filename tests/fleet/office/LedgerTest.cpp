/*
 * Exercises a file-backed ledger of jobs, of the registers they go to and of shop statuses. The
 * fixture gives every test its own folder and an open ledger. Most tests add jobs for shop and
 * register pairs, move those targets through sent, running and final states, and read the outcome
 * back through the same ledger. Times are plain millisecond numbers passed in by the test, so
 * deadlines are reached without waiting. Closing and reopening the same path separates what
 * reached the file from what was only held in memory.
 */
#include "frontends/fleet/office/Ledger.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vartoki;
namespace fs = std::filesystem;

namespace {

class FleetLedger : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process id and the test name together keep parallel runs out of each other's folder.
        // A process id can come round again, so leftovers under the same name are removed first.
        folder =
            fs::temp_directory_path() / ("vk-ledger-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "ledger.sqlite").string();
        Reopen();
    }
    void TearDown() override
    {
        // The ledger is closed before its folder goes, so no open database file is deleted
        // underneath it.
        ledger.reset();
        fs::remove_all(folder);
    }
    void Reopen()
    {
        // The old ledger is dropped before the new one opens the path, so what is read afterwards
        // comes from the file. A failing ASSERT leaves only this function; when SetUp made the
        // call, gtest then skips the test body.
        ledger.reset();
        std::string error;
        ledger = TLedger::Open(path, error);
        ASSERT_TRUE(ledger) << error;
    }
    // The default deadline of 100000 lies beyond every time the tests pass in, so a job falls due
    // only where a test gives an earlier one.
    TLedgerJob Job(const std::string& id, std::int64_t deadlineMs = 100000)
    {
        TLedgerJob job;
        job.Id = id;
        job.Params = "/XD/T31/AADE/Fceny.txt";
        // Size 5 matches the bytes "12345" that the first test stores under this same 64-letter
        // name.
        job.Files = {{"ceny.txt", std::string(64, 'a'), 5}};
        job.CreatedMs = 1000;
        job.DeadlineMs = deadlineMs;
        return job;
    }
    TTargetState StateOf(const std::string& job, const TTarget& target)
    {
        for (const TTargetRecord& r : ledger->Targets(job))
            if (r.Target == target) return r.State;
        // ASSERT macros cannot be used in a function that returns a value, so a missing target is
        // recorded as a failure and some state is still returned.
        ADD_FAILURE() << "no target";
        return TTargetState::tsSent;
    }

    fs::path folder;
    std::string path;
    std::unique_ptr<TLedger> ledger;
    // a1 and b1 share a register name in different shops, so a lookup that ignored the shop would
    // mix them up.
    const TTarget a1{"a", "till1"}, a2{"a", "till2"}, b1{"b", "till1"};
};

} // namespace

TEST_F(FleetLedger, KeepsJobsFilesAndStatesAcrossReopening)
{
    std::string error;
    ASSERT_TRUE(ledger->AddJob(Job("j1"), {a1, a2, b1}, {{std::string(64, 'a'), "12345"}}, error)) << error;
    EXPECT_TRUE(ledger->MarkSent("j1", a1, 2000));
    EXPECT_TRUE(ledger->MarkRunning("j1", a1, 2100));
    EXPECT_EQ(ledger->RecordResult("j1", a1, "done", 0, "Brak błędu", "2027-01-04T21:00:00Z", "{}", 2200),
              TLanding::lNew);
    Reopen();
    TLedgerJob job;
    ASSERT_TRUE(ledger->FindJob("j1", job));
    EXPECT_EQ(job.Params, "/XD/T31/AADE/Fceny.txt");
    ASSERT_EQ(job.Files.size(), 1u);
    EXPECT_EQ(job.Files[0].Size, 5u);
    EXPECT_EQ(ledger->Blob(std::string(64, 'a')).value_or(""), "12345");
    auto targets = ledger->Targets("j1");
    // The indexes below need a1 first and a2 second, which holds both for the order given to
    // AddJob and for sorted order.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].State, TTargetState::tsDone);
    EXPECT_EQ(targets[0].Message, "Brak błędu");
    EXPECT_EQ(targets[0].Sends, 1u);
    EXPECT_EQ(targets[1].State, TTargetState::tsWaiting);
    EXPECT_FALSE(ledger->AddJob(Job("j1"), {a1}, {}, error));
    EXPECT_NE(error.find("has a job j1 already"), std::string::npos) << error;
    // A refused job leaves nothing behind.
    EXPECT_FALSE(ledger->AddJob(Job("j2"), {a1, a1}, {}, error));
    EXPECT_FALSE(ledger->FindJob("j2", job));
    EXPECT_TRUE(ledger->Targets("j2").empty());
}

TEST_F(FleetLedger, AResultLandsOnceHoweverOftenItComes)
{
    std::string error;
    ASSERT_TRUE(ledger->AddJob(Job("j1"), {a1, a2}, {}, error)) << error;
    ledger->MarkSent("j1", a1, 2000);
    // The code decides the state: "done" with the non-zero 0x0FFF is stored as failed. The second
    // result has code 0 but answers lAgain and changes nothing, so message and data stay those of
    // the first.
    EXPECT_EQ(ledger->RecordResult("j1", a1, "done", 0x0FFF, "first", "t1", "{\"n\":1}", 3000),
              TLanding::lNew);
    EXPECT_EQ(ledger->RecordResult("j1", a1, "done", 0, "second", "t2", "{\"n\":2}", 4000), TLanding::lAgain);
    // A register outside the job and a job that does not exist both give lUnknown.
    EXPECT_EQ(ledger->RecordResult("j1", TTarget{"a", "till9"}, "done", 0, "", "", "{}", 4000),
              TLanding::lUnknown);
    EXPECT_EQ(ledger->RecordResult("jx", a1, "done", 0, "", "", "{}", 4000), TLanding::lUnknown);
    auto targets = ledger->Targets("j1");
    EXPECT_EQ(targets[0].State, TTargetState::tsFailed);
    EXPECT_EQ(targets[0].Message, "first");
    EXPECT_EQ(targets[0].Result, "{\"n\":1}");
    // A final state is not undone by a late event or a send.
    EXPECT_FALSE(ledger->MarkRunning("j1", a1, 5000));
    EXPECT_FALSE(ledger->MarkSent("j1", a1, 5000));
    EXPECT_FALSE(ledger->MarkWaiting("j1", a1, 5000));
    EXPECT_EQ(StateOf("j1", a1), TTargetState::tsFailed);
}

TEST_F(FleetLedger, OutcomesMapOntoStates)
{
    // "done" counts as success only with code 0; a missing code is a failure, not a success. An
    // expired job maps to not run, which keeps it apart from one that was tried and failed.
    struct {
        const char* Outcome;
        std::optional<int> Code;
        TTargetState State;
    } cases[] = {{"done", 0, TTargetState::tsDone},
                 {"done", 0x2301, TTargetState::tsFailed},
                 {"done", std::nullopt, TTargetState::tsFailed},
                 {"failed", std::nullopt, TTargetState::tsFailed},
                 {"refused", std::nullopt, TTargetState::tsFailed},
                 {"cancelled", 0xFFF1, TTargetState::tsCancelled},
                 {"expired", std::nullopt, TTargetState::tsNotRun}};
    for (const auto& c : cases)
        EXPECT_EQ(StateOfResult(c.Outcome, c.Code), c.State) << c.Outcome;
}

TEST_F(FleetLedger, DeadlineMakesNeverStartedNotRunAndOnlyThose)
{
    std::string error;
    ASSERT_TRUE(ledger->AddJob(Job("j1", 10000), {a1, a2, b1}, {}, error)) << error;
    ledger->MarkSent("j1", a1, 2000);
    ledger->MarkSent("j1", a2, 2000);
    ledger->MarkRunning("j1", a2, 2500);
    ledger->RecordResult("j1", b1, "done", 0, "", "", "{}", 3000);
    // The finished b1 is left out, so a1 (sent) and a2 (running) remain.
    EXPECT_EQ(ledger->Unfinished(9999).size(), 2u);
    EXPECT_EQ(ledger->ExpireDue(9999, 5000), 0u);
    // The deadline itself is already due: nothing expires at 9999, one target at 10000. That one
    // is a1, which was sent but never reported running. a2 is running and gets the 5000 of grace,
    // so it is given up at 10000 + 5000 = 15000.
    EXPECT_EQ(ledger->ExpireDue(10000, 5000), 1u);
    EXPECT_EQ(StateOf("j1", a1), TTargetState::tsNotRun);
    EXPECT_EQ(StateOf("j1", a2), TTargetState::tsRunning);
    // a2 is still running here, yet Unfinished no longer returns it once the deadline is reached.
    EXPECT_TRUE(ledger->Unfinished(10000).empty());
    // A started job past the deadline and its grace: no result will be waited for.
    EXPECT_EQ(ledger->ExpireDue(15000, 5000), 1u);
    EXPECT_EQ(StateOf("j1", a2), TTargetState::tsFailed);
    EXPECT_EQ(StateOf("j1", b1), TTargetState::tsDone);
    // A result that comes after all is what the register did.
    EXPECT_EQ(ledger->RecordResult("j1", a1, "done", 0, "", "", "{}", 16000), TLanding::lNew);
    EXPECT_EQ(StateOf("j1", a1), TTargetState::tsDone);
}

TEST_F(FleetLedger, UnfinishedOfAShopForItsCatchUp)
{
    std::string error;
    ASSERT_TRUE(ledger->AddJob(Job("j1"), {a1, a2, b1}, {}, error)) << error;
    ASSERT_TRUE(ledger->AddJob(Job("j2"), {a1}, {}, error)) << error;
    for (const TTarget& t : {a1, a2, b1})
        ledger->MarkSent("j1", t, 2000);
    EXPECT_TRUE(ledger->MarkWaiting("j1", a2, 2100));
    ledger->RecordResult("j1", a1, "done", 0, "", "", "{}", 3000);
    // For shop "a" this leaves a2 of j1, put back to waiting, and a1 of j2, never sent. Without a
    // shop the b1 target of j1 joins them, which makes three.
    auto open = ledger->Unfinished(4000, "a");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].JobId, "j1");
    EXPECT_EQ(open[0].Target, a2);
    EXPECT_EQ(open[0].State, TTargetState::tsWaiting);
    EXPECT_EQ(open[1].JobId, "j2");
    EXPECT_EQ(ledger->Unfinished(4000).size(), 3u);
    // Cancelled by the office: final, but what the shop says still lands once.
    EXPECT_TRUE(ledger->MarkCancelled("j1", b1, 5000));
    EXPECT_EQ(StateOf("j1", b1), TTargetState::tsCancelled);
    // The target is already in a final state, but no result has been recorded for it, so the first
    // one is lNew and its repeat lAgain.
    EXPECT_EQ(ledger->RecordResult("j1", b1, "cancelled", 0xFFF1, "", "", "{}", 6000), TLanding::lNew);
    EXPECT_EQ(ledger->RecordResult("j1", b1, "cancelled", 0xFFF1, "", "", "{}", 6000), TLanding::lAgain);
}

TEST_F(FleetLedger, ShopStatusesAreKept)
{
    ASSERT_TRUE(ledger->SetShopStatus({"a", true, false, "2027-01-04T20:00:00Z", "{}", 1000}));
    // A second status for the same shop replaces the first, so one row is left after reopening.
    ASSERT_TRUE(ledger->SetShopStatus({"a", false, false, "2027-01-04T21:00:00Z", "{}", 2000}));
    Reopen();
    auto statuses = ledger->ShopStatuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses[0].Online);
    EXPECT_EQ(statuses[0].Since, "2027-01-04T21:00:00Z");
}

TEST_F(FleetLedger, SaysWhatToDoWhenTheFileIsNoLedger)
{
    ledger.reset();
    std::string error;
    // Open does not create a missing parent folder; it fails and the error mentions the folder.
    EXPECT_FALSE(TLedger::Open((folder / "missing" / "ledger.sqlite").string(), error));
    EXPECT_NE(error.find("folder exists"), std::string::npos) << error;
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // The side files of SQLite's write-ahead log go too, so nothing of the earlier ledger can
        // be recovered from them and the text is all that Open finds.
        fs::remove(path + "-wal");
        fs::remove(path + "-shm");
        std::fputs("this is a text file, not a database, and it is long enough to be read as a header...", f);
        std::fclose(f);
    }
    EXPECT_FALSE(TLedger::Open(path, error));
    EXPECT_NE(error.find("name another file"), std::string::npos) << error;
}

/*
 * Checks how the office publishes jobs, follows their state per register and decides what to send
 * again, and how it reads the shops' messages. Each fixture test runs a real ledger in its own
 * folder with one job for four registers in two shops, while a recording link stands where the
 * broker connection would be. Time is passed in as milliseconds with every call, so the tests step
 * through hours without waiting. The last test needs no fixture: it feeds topics and payloads
 * straight to the reader.
 */
#include "frontends/fleet/office/FleetOffice.h"
#include "frontends/fleet/office/FleetMessages.h"
#include "frontends/fleet/protocol/BlobDigest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace vartoki;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Keeps the published messages in order and accepts each of them. Tests clear Sent before a step,
// so that what follows shows only that step's messages.
struct TRecordingLink : IOfficeLink {
    std::vector<TOutgoing> Sent;
    bool Publish(const TOutgoing& message) override
    {
        Sent.push_back(message);
        return true;
    }
    // Counts the messages whose topic contains the part anywhere, so "/jobs" covers both shops and
    // "vartoki/v1/b/" one shop's whole traffic.
    std::size_t Count(const std::string& part) const
    {
        std::size_t n = 0;
        for (const TOutgoing& m : Sent)
            if (m.Topic.find(part) != std::string::npos) ++n;
        return n;
    }
};

class FleetOfficeRules : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run side by side out of each other's
        // ledger.
        folder =
            fs::temp_directory_path() / ("vk-office-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::string error;
        // The relative ledger path is taken from the inventory file's folder, so l.db lands in the
        // test's own folder. resend_after is in seconds, which the 59 s and 61 s ticks below rely
        // on.
        ASSERT_TRUE(
            ParseInventory("[broker]\nurl = mqtt://127.0.0.1:1883\n[office]\nledger = l.db\n"
                           "resend_after = 60\n[shop a]\nregisters = t1 t2\n[shop b]\nregisters = t1 t2\n",
                           (folder / "inv.ini").string(), inventory, error))
            << error;
        ledger = TLedger::Open(inventory.Ledger, error);
        ASSERT_TRUE(ledger) << error;
        office = std::make_unique<TFleetOffice>(inventory, *ledger, link);
        TLedgerJob job;
        job.Id = "prices";
        job.Params = "/XD/T31/AADE/Fceny.txt";
        // The job names its file by digest and size; the bytes go to AddJob separately under the
        // same digest, so the two must match.
        job.Files = {{"ceny.txt", BlobSha256(file), file.size()}};
        job.CreatedMs = start;
        job.DeadlineMs = start + 3600 * 1000;
        ASSERT_TRUE(ledger->AddJob(job, {a1, a2, b1, b2}, {{BlobSha256(file), file}}, error)) << error;
    }
    void TearDown() override
    {
        // The office was built on the ledger and goes first; the ledger is closed before its
        // folder is deleted.
        office.reset();
        ledger.reset();
        fs::remove_all(folder);
    }
    // The shop's status, its connection made at "at" (to the second).
    void Online(const std::string& shop, bool online, bool sessionPresent, std::int64_t at)
    {
        office->OnStatus({shop, online, sessionPresent, IsoUtc(at), "{}"}, at);
    }
    // Reports a register's first result. It insists on lNew, so a test that delivers a result a
    // second time has to call OnResult itself.
    void Result(const TTarget& t, const std::string& outcome, int code, std::int64_t at)
    {
        ASSERT_EQ(office->OnResult({"prices", t.Shop, t.Register, outcome, code, "m", "e", "{}", {}}, at),
                  TLanding::lNew);
    }

    const std::string file = std::string(1000, 'x');
    // A whole second, so offsets that are multiples of 1000 survive the rounding of IsoUtc in
    // Online.
    const std::int64_t start = 1'800'000'000'000;
    fs::path folder;
    TInventory inventory;
    std::unique_ptr<TLedger> ledger;
    TRecordingLink link;
    std::unique_ptr<TFleetOffice> office;
    const TTarget a1{"a", "t1"}, a2{"a", "t2"}, b1{"b", "t1"}, b2{"b", "t2"};
};

} // namespace

TEST_F(FleetOfficeRules, FansOutWithTheFileOncePerShop)
{
    Online("a", true, true, start);
    ASSERT_TRUE(office->Send("prices", start + 10));
    // Four registers need four job messages but only two blobs, one per shop. Shop b's are
    // published too, although it has not been heard from.
    EXPECT_EQ(link.Count("/blobs/"), 2u);
    EXPECT_EQ(link.Count("/jobs"), 4u);
    // The blob comes before the first job that names it.
    const TOutgoing& blob = link.Sent[0];
    EXPECT_EQ(blob.Topic, "vartoki/v1/a/blobs/" + BlobSha256(file));
    EXPECT_TRUE(blob.Retain);
    EXPECT_EQ(blob.Payload, file);
    // At start + 10 ms the deadline is 3599.99 s away, and the expiry expected is still the full
    // 3600.
    EXPECT_EQ(blob.ExpirySeconds, 3600u);
    const TOutgoing& job = link.Sent[1];
    EXPECT_EQ(job.Topic, "vartoki/v1/a/t1/jobs");
    EXPECT_EQ(job.ResponseTopic, "vartoki/v1/a/t1/results");
    EXPECT_EQ(job.Correlation, "prices");
    const json message = json::parse(job.Payload);
    EXPECT_EQ(message["v"], 1);
    EXPECT_EQ(message["params"], "/XD/T31/AADE/Fceny.txt");
    EXPECT_EQ(message["files"][0]["blob"], BlobSha256(file));
    EXPECT_EQ(message["files"][0]["size"], 1000);
    EXPECT_EQ(message["deadline"], IsoUtc(start + 3600 * 1000));
    // Shop b never said it is online: its registers wait for it.
    TProgress p = office->Progress("prices");
    EXPECT_EQ(p.Sent, 2u);
    EXPECT_EQ(p.Waiting, 2u);
    EXPECT_EQ(p.OfflineShops, 1u);
}

TEST_F(FleetOfficeRules, AShopBackWithoutItsSessionGetsItsUnfinishedJobsAgain)
{
    Online("a", true, true, start);
    Online("b", true, true, start);
    office->Send("prices", start);
    Result(a1, "done", 0, start + 100);
    Result(b1, "done", 0, start + 100);
    link.Sent.clear();
    // b went away and came back with its session: the broker holds what it has.
    Online("b", false, false, start + 200);
    // b/t1 is done, so only b/t2 goes back to waiting while the shop is away.
    EXPECT_EQ(office->Progress("prices").Waiting, 1u);
    Online("b", true, true, start + 300);
    EXPECT_TRUE(link.Sent.empty());
    EXPECT_EQ(office->Progress("prices").Waiting, 0u);
    // a lost its session (a broker crash): its unfinished register gets the blob and the job again.
    Online("a", true, false, start + 4000);
    // a/t1 has its result and gets nothing; the two messages are the blob and the job for a/t2.
    ASSERT_EQ(link.Sent.size(), 2u);
    EXPECT_EQ(link.Sent[0].Topic, "vartoki/v1/a/blobs/" + BlobSha256(file));
    EXPECT_EQ(link.Sent[1].Topic, "vartoki/v1/a/t2/jobs");
    // Its status seen again (a restart of the tool): what was sent since reached that session.
    link.Sent.clear();
    // The resend and the connection both carry start + 4000, so an equal time has to count as sent
    // within that session.
    Online("a", true, false, start + 4000);
    EXPECT_TRUE(link.Sent.empty());
    // A result delivered twice lands once.
    Result(a2, "done", 0, start + 5000);
    // The repeat brings another code on purpose: the ledger must keep the 0 of the first result
    // and not take over 0x2301.
    EXPECT_EQ(office->OnResult({"prices", "a", "t2", "done", 0x2301, "late", "", "{}", {}}, start + 6000),
              TLanding::lAgain);
    auto targets = ledger->Targets("prices");
    EXPECT_EQ(targets[1].State, TTargetState::tsDone);
    EXPECT_EQ(targets[1].Code, 0);
}

TEST_F(FleetOfficeRules, NoResultByResendAfterSendsAgainUntilTheDeadline)
{
    Online("a", true, true, start);
    office->Send("prices", start);
    // The running report does not restart the wait: at 61 s only 56 s have passed since it, yet
    // a/t2 is asked about.
    office->OnRunning("prices", a2, start + 5000);
    link.Sent.clear();
    office->Tick(start + 59'000);
    EXPECT_TRUE(link.Sent.empty());
    office->Tick(start + 61'000);
    // a/t1 is published again, with its blob; a/t2 runs, so only its result is asked
    // for; b is offline.
    EXPECT_EQ(link.Count("vartoki/v1/a/t1/jobs"), 1u);
    EXPECT_EQ(link.Count("vartoki/v1/a/blobs/"), 1u);
    EXPECT_EQ(link.Count("vartoki/v1/a/t2/jobs"), 0u);
    ASSERT_EQ(link.Count("vartoki/v1/a/resend"), 1u);
    // The request for results is published last, after the blob and the job for a/t1.
    EXPECT_EQ(json::parse(link.Sent.back().Payload)["jobs"][0]["register"], "t2");
    EXPECT_EQ(link.Count("vartoki/v1/b/"), 0u);
    // Past the deadline: never started is not run, not failed; the running one has its grace.
    link.Sent.clear();
    // The three not run are a/t1, which was published twice but never reported running, and both
    // registers of b.
    office->Tick(start + 3600 * 1000);
    EXPECT_TRUE(link.Sent.empty());
    TProgress p = office->Progress("prices");
    EXPECT_EQ(p.NotRun, 3u);
    EXPECT_EQ(p.Running, 1u);
    EXPECT_EQ(p.Failed, 0u);
    // 61 s past the deadline the grace is over and a/t2 counts as failed. With 3 not run and 1
    // failed, all four registers are settled and the job is finished.
    office->Tick(start + 3600 * 1000 + 61'000);
    p = office->Progress("prices");
    EXPECT_EQ(p.Failed, 1u);
    EXPECT_TRUE(p.Finished());
}

TEST_F(FleetOfficeRules, CancelReachesEveryUnfinishedRegisterAndStopsTheResends)
{
    Online("a", true, true, start);
    // Only shop a's registers are sent, which leaves b's unpublished for the cancel below.
    office->Send("prices", {start}, {a1, a2});
    Result(a1, "done", 0, start + 10);
    link.Sent.clear();
    ASSERT_TRUE(office->Cancel("prices", start + 20));
    // a/t2 was published: the shop is asked to stop it; b's were never published.
    ASSERT_EQ(link.Sent.size(), 1u);
    EXPECT_EQ(link.Sent[0].Topic, "vartoki/v1/a/t2/cancel");
    EXPECT_EQ(json::parse(link.Sent[0].Payload), (json{{"v", 1}, {"job", "prices"}}));
    // These are b's two registers, cancelled at once. a/t2 stays open until its shop answers,
    // which is why its result further down still lands as new.
    EXPECT_EQ(office->Progress("prices").Cancelled, 2u);
    link.Sent.clear();
    // Both causes of a resend are tried: a return without the session, and a tick well past the 60
    // s of resend_after.
    Online("a", true, false, start + 30);
    office->Tick(start + 120'000);
    EXPECT_TRUE(link.Sent.empty());
    // 0xFFF1 is the code vartoki prints as FFF1 when its user stops a transmission.
    Result(a2, "cancelled", 0xFFF1, start + 130'000);
    EXPECT_TRUE(office->Progress("prices").Finished());
}

TEST(FleetMessagesRead, TakesOnlyWhatFitsItsTopic)
{
    // The payload's own checks are the protocol's; the office adds that a message
    // speaks for the shop and register of its topic.
    struct {
        // Says is a fragment the error must contain, so the rest of the wording may change freely.
        std::string Topic, Payload, Says;
    } cases[] = {
        {"vartoki/v1/a/status", "not json", "JSON"},
        {"vartoki/v1/a/status", R"({"v":1,"shop":"b","online":true})", "another shop"},
        {"vartoki/v1/a/t1/results", R"({"v":1,"job":"j","shop":"a","register":"t2","outcome":"done"})",
         "another shop or register"},
        {"vartoki/v1/a/t1/results", R"({"v":1,"job":"j","shop":"b","register":"t1","outcome":"done"})",
         "another shop or register"},
        {"vartoki/v1/a/t1/events", R"({"v":1,"job":"j","register":"t2","id":1,"type":"state","data":{}})",
         "another register"},
    };
    for (const auto& c : cases) {
        TReadMessage read = ReadOfficeMessage(c.Topic, c.Payload);
        EXPECT_NE(read.Error.find(c.Says), std::string::npos)
            << c.Topic << " " << c.Payload << " -> " << read.Error;
        // A refused message must leave all three parts unset, or a caller could act on one that
        // came with an error.
        EXPECT_FALSE(read.Status || read.Result || read.Running) << c.Topic;
    }
    // Topics the office does not read are no error and no message.
    TReadMessage other = ReadOfficeMessage("vartoki/v1/A B/status", R"({"v":1,"online":true})");
    // "A B" does not have the form of a shop id, so the topic is passed over silently, although
    // its last part is one the office reads.
    EXPECT_TRUE(other.Error.empty() && !other.Status);
    TReadMessage read = ReadOfficeMessage(
        "vartoki/v1/a/t1/results",
        R"({"v":1,"job":"j","shop":"a","register":"t1","outcome":"done","record":{"code":8961,"message":"Błąd",
           "ended":"2027-01-04T20:00:00Z"},"files":[{"name":"x.txt","base64":"eHg="}]})");
    ASSERT_TRUE(read.Result) << read.Error;
    // 8961 is 0x2301 in decimal; the code travels as a plain JSON number.
    EXPECT_EQ(read.Result->Code, 8961);
    EXPECT_EQ(read.Result->Message, "Błąd");
    EXPECT_EQ(read.Result->Ended, "2027-01-04T20:00:00Z");
    // The ledger keeps the result without the files' bytes; the bytes come apart.
    EXPECT_EQ(read.Result->Json.find("eHg="), std::string::npos);
    ASSERT_EQ(read.Result->Files.size(), 1u);
    // "eHg=" is the base64 form of the two bytes "xx", so the files arrive already decoded.
    EXPECT_EQ(read.Result->Files[0].second, "xx");
    read = ReadOfficeMessage(
        "vartoki/v1/a/t1/events",
        R"({"v":1,"job":"j","register":"t1","id":3,"type":"state","data":{"state":"running"}})");
    ASSERT_TRUE(read.Running) << read.Error;
    // The event's payload names only the register, so the shop "a" can come only from the topic.
    EXPECT_EQ(read.Running->second, (TTarget{"a", "t1"}));
}

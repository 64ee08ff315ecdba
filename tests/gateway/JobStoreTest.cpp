// The gateway's job store: records that come back as they were written, and
// writes that fail on a full disk say so and leave the last good record.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "frontends/gateway/JobStore.h"

namespace vartoki {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty state folder, which a test may cover with a tiny file system to run out
// of space. NewJob only fills a job in memory; the tests pass it to Create to put it on the disk.
class JobStoreTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process number in the name keeps test processes running side by side out of each
        // other's folder.
        folder = fs::temp_directory_path() / ("vartoki-store-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The unmount must come first, because a mount point cannot be removed. MNT_DETACH lets it
        // succeed even while a file there is still open.
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
        fs::remove_all(folder);
    }
    // A 1 MiB file system for the state folder; false when this process may not mount one.
    bool MountSmallDisk()
    {
        mounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
        return mounted;
    }
    // Fills the disk up to its last byte.
    void FillDisk()
    {
        // Whole blocks fill the disk quickly but stop when the next one no longer fits.
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
        filler.close();
        // Single bytes then use up what is left. Each is flushed, otherwise it would stay in the
        // stream's buffer and the full disk would go unnoticed. Deleting "filler" alone later
        // gives back nearly all the room.
        std::ofstream small(folder / "filler-small", std::ios::binary);
        while (small.put('x') && small.flush())
            ;
    }
    std::shared_ptr<TGatewayJob> NewJob(TJobStore& store, std::uint64_t seq)
    {
        auto job = std::make_shared<TGatewayJob>();
        job->Seq = seq;
        job->Id = std::to_string(seq);
        job->Register = "till1";
        job->Params = "/XS";
        job->RequestId = "price-list-7";
        job->CreatedMs = 1766102340123;
        job->Folder = store.FolderOf(job->Id);
        return job;
    }
    fs::path folder;
    // True only after a successful mount, so TearDown never unmounts something this test did not
    // mount.
    bool mounted = false;
};

TEST_F(JobStoreTest, RecordsComeBackAsWrittenAndAnOlderStateNeverOverwritesANewer)
{
    TJobStore store(folder.string());
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    auto job = NewJob(store, 7);
    ASSERT_TRUE(store.Create(*job, {{"a.txt", "5901234000017\r\n"}}, error)) << error;
    job->State = TJobState::Running;
    // Snapshots are taken in the order the job went through its states but written in the opposite
    // order below, as can happen when writes are delayed. The late one must report success and
    // still leave Done in place.
    const TRecordWrite running = TJobStore::Snapshot(job);
    job->State = TJobState::Done;
    job->Code = 0x0000;
    job->ResultText = "SUMA=459\r\n";
    job->Lines = {"Zapis 1", "Koniec"};
    const TRecordWrite done = TJobStore::Snapshot(job);
    ASSERT_TRUE(TJobStore::WriteRecord(done, error)) << error;
    ASSERT_TRUE(TJobStore::WriteRecord(running, error)) << error;        // late, and ignored
    // Load has to pass over this folder without failing, which is why one job is expected below.
    fs::create_directories(folder / "jobs" / "8");                       // a folder without a record
    std::ofstream(folder / "jobs" / "9" / "job.json") << "{\"seq\": 9}"; // not a record: skipped

    std::vector<std::shared_ptr<TGatewayJob>> loaded;
    ASSERT_TRUE(store.Load(loaded, error)) << error;
    ASSERT_EQ(loaded.size(), 1u);
    // Comparing the record texts covers every field the record holds, without naming them here.
    EXPECT_EQ(TJobStore::RecordText(*loaded[0]), TJobStore::RecordText(*job));
    EXPECT_EQ(loaded[0]->Folder, job->Folder);
    std::ifstream file(job->FilesFolder() + "/a.txt");
    std::string line;
    std::getline(file, line);
    // getline takes off only the line feed; the carriage return still being there shows that the
    // file was stored byte for byte.
    EXPECT_EQ(line, "5901234000017\r");

    // ReadEvents is given only the job, so the name events.jsonl in its folder is a convention
    // both sides must keep.
    TJobEvents events(job->Folder + "/events.jsonl");
    events.Add("state", R"({"state":"running"})");
    events.Add("end", R"({"id":"7"})");
    events.Close();
    const std::vector<TJobEvent> read = TJobStore::ReadEvents(*job);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].Name, "end");
    EXPECT_EQ(read[1].Data, R"({"id":"7"})");
}

TEST_F(JobStoreTest, AFullDiskFailsEveryWriteWithItsReasonAndKeepsTheLastGoodRecord)
{
    if (!MountSmallDisk()) GTEST_SKIP() << "mounting a 1 MiB tmpfs needs root (CAP_SYS_ADMIN)";
    // Opened after the mount: what the store had made before it would be hidden underneath.
    TJobStore store(folder.string());
    std::string error;
    ASSERT_TRUE(store.Open(error)) << error;
    auto job = NewJob(store, 1);
    ASSERT_TRUE(store.Create(*job, {}, error)) << error;
    job->State = TJobState::Running;
    ASSERT_TRUE(TJobStore::WriteRecord(TJobStore::Snapshot(job), error)) << error;
    // Kept from the last write that succeeds before the disk fills, to compare with what is loaded
    // afterwards.
    const std::string runningText = TJobStore::RecordText(*job);

    FillDisk();
    job->State = TJobState::Done;
    // 64 KiB cannot fit in whatever scraps the full disk still has, so the write must fail.
    job->ResultText = std::string(64 * 1024, 'r');
    error.clear();
    EXPECT_FALSE(TJobStore::WriteRecord(TJobStore::Snapshot(job), error));
    // The system's own reason and the path of the record must both reach the caller.
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find(job->Folder + "/job.json"), std::string::npos) << error;
    error.clear();
    TJobEvents events(job->Folder + "/events.jsonl");
    // Three events of 8 KiB, again more than the full disk can take.
    for (int i = 0; i < 3; ++i)
        events.Add("line", "\"" + std::string(8192, 'l') + "\"");
    EXPECT_FALSE(events.Flush(error));
    EXPECT_NE(error.find("events.jsonl"), std::string::npos) << error;
    // Kept in memory meanwhile, and written whole once there is room.
    bool closed = false;
    // A wait of zero makes this return at once with what is there, since the stream is not closed.
    EXPECT_EQ(events.From(0, std::chrono::milliseconds(0), closed).size(), 3u);
    fs::remove(folder / "filler");
    error.clear();
    EXPECT_TRUE(events.Flush(error)) << error;
    // Exactly three: the failed flush must leave neither a lost event nor a doubled one.
    EXPECT_EQ(TJobStore::ReadEvents(*job).size(), 3u);
    FillDisk();
    auto second = NewJob(store, 2);
    error.clear();
    // Here it is a job's input file that does not fit, and the error names that file.
    EXPECT_FALSE(store.Create(*second, {{"a.txt", std::string(64 * 1024, 'a')}}, error));
    EXPECT_NE(error.find("a.txt"), std::string::npos) << error;

    // The record on the disk is the last one written whole; no temporary is left.
    std::vector<std::shared_ptr<TGatewayJob>> loaded;
    ASSERT_TRUE(store.Load(loaded, error)) << error;
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(TJobStore::RecordText(*loaded[0]), runningText);
    EXPECT_FALSE(fs::exists(job->Folder + "/job.json.tmp"));

    // With room again the same write goes through.
    fs::remove(folder / "filler");
    // The job in memory is still Done with its large result, so the write that failed earlier is
    // simply repeated.
    ASSERT_TRUE(TJobStore::WriteRecord(TJobStore::Snapshot(job), error)) << error;
    loaded.clear();
    ASSERT_TRUE(store.Load(loaded, error)) << error;
    EXPECT_EQ(loaded[0]->State, TJobState::Done);
}

TEST_F(JobStoreTest, AStateFolderThatCannotBeMadeIsRefusedWithItsPath)
{
    // A plain file stands where the state folder should be. No folder can be made below it, even
    // by root, so the test does not depend on permissions.
    std::ofstream(folder / "file") << "not a folder";
    TJobStore store((folder / "file").string());
    std::string error;
    EXPECT_FALSE(store.Open(error));
    EXPECT_NE(error.find((folder / "file" / "jobs").string()), std::string::npos) << error;
}

} // namespace
} // namespace vartoki

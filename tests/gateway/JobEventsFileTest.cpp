// A job's events streamed to its file: what readers get back from the file is
// what was streamed, also after a restart and after a line cut by a crash.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "frontends/gateway/JobEvents.h"

namespace vartoki {
namespace {

namespace fs = std::filesystem;

class JobEventsFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vartoki-events-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "events.jsonl").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // What a job shows: lines (some with progress), marks between them, a title, the end.
    static void Feed(TJobEvents& events, int lines)
    {
        events.Add("state", R"({"state":"running"})");
        events.SetTitle("Odczyt \"artykułów\"");
        for (int i = 0; i < lines; ++i) {
            events.AddHistory(static_cast<std::uint16_t>(0x0E00 + i % 7));
            const std::string line =
                (i % 10 == 0 ? " 42.0% wiersz " : "wiersz ,\"event\":\" ") + std::to_string(i);
            events.AddLine(TShortStr(line));
        }
        events.Add("state", R"({"state":"done"})");
        events.Add("end", R"({"id":"1","event":"x"})");
        events.Close();
    }
    // Every event from first on, as a stream's reader takes them batch by batch.
    static std::vector<TJobEvent> ReadAll(TJobEvents& events, std::uint64_t first = 0)
    {
        std::vector<TJobEvent> all;
        bool closed = false;
        while (!closed) {
            std::vector<TJobEvent> batch = events.From(first, std::chrono::hours(1), closed);
            if (!batch.empty()) first = batch.back().Id + 1;
            all.insert(all.end(), batch.begin(), batch.end());
        }
        return all;
    }
    static void ExpectSame(const std::vector<TJobEvent>& got, const std::vector<TJobEvent>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].Id, i);
            EXPECT_EQ(got[i].Name, want[i].Name) << i;
            EXPECT_EQ(got[i].Data, want[i].Data) << i;
        }
    }

    fs::path folder;
    std::string path;
};

TEST_F(JobEventsFileTest, EventsReadBackFromTheFileAreThoseStreamed)
{
    TJobEvents inMemory;
    Feed(inMemory, 5000);
    const std::vector<TJobEvent> want = ReadAll(inMemory);
    ASSERT_GT(want.size(), 4 * TJobEvents::Window);

    TJobEvents streamed(path);
    Feed(streamed, 5000);
    // From the start (the file), from the middle, from what memory still holds.
    ExpectSame(ReadAll(streamed), want);
    const std::uint64_t middle = want.size() / 2 + 3;
    const std::vector<TJobEvent> tail = ReadAll(streamed, middle);
    ASSERT_EQ(tail.size(), want.size() - middle);
    EXPECT_EQ(tail.front().Id, middle);
    EXPECT_EQ(tail.front().Data, want[middle].Data);

    // The file holds one line an event, and a new reader (after a restart) gets them all.
    TJobEvents restored(path);
    std::string error;
    ASSERT_TRUE(restored.Attach(false, error)) << error;
    restored.Close();
    ExpectSame(ReadAll(restored), want);
    EXPECT_EQ(restored.LastName(), "end");
}

TEST_F(JobEventsFileTest, ALineCutByACrashIsDroppedAndTheIdsGoOn)
{
    {
        TJobEvents first(path);
        first.Add("state", R"({"state":"queued"})");
        first.Add("state", R"({"state":"running"})");
        first.Close();
    }
    std::ofstream(path, std::ios::app) << R"({"data":{"text":"half)";
    TJobEvents again(path);
    std::string error;
    ASSERT_TRUE(again.Attach(true, error)) << error;
    again.Add("end", R"({"id":"3"})");
    again.Close();

    TJobEvents restored(path);
    ASSERT_TRUE(restored.Attach(false, error)) << error;
    restored.Close();
    const std::vector<TJobEvent> all = ReadAll(restored);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].Data, R"({"state":"running"})");
    EXPECT_EQ(all[2].Id, 2u);
    EXPECT_EQ(all[2].Name, "end");
}

TEST_F(JobEventsFileTest, AMissingFileIsNoEventsYet)
{
    TJobEvents events(path);
    std::string error;
    ASSERT_TRUE(events.Attach(true, error)) << error;
    EXPECT_EQ(events.LastName(), "");
    events.Add("end", "{}");
    events.Close();
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, R"({"data":{},"event":"end"})");
}

} // namespace
} // namespace vartoki

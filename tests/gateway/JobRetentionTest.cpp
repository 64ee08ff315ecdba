// Which finished jobs the gateway lets go: the oldest beyond the number kept
// and those past the days kept, never a newer one.

#include <algorithm>
#include <gtest/gtest.h>

#include "frontends/gateway/JobRetention.h"

namespace vartoki {
namespace {

TEST(JobRetention, KeepsTheNewestByNumberAndDropsThoseTooOld)
{
    struct TCase {
        const char* Name;
        std::size_t Keep;
        std::int64_t OldestMs;
        std::vector<std::uint64_t> Gone;
    };
    // Jobs 1..6; they ended out of order (registers finish at their own pace).
    const std::vector<std::pair<std::uint64_t, std::int64_t>> ended = {{3, 100}, {1, 300}, {2, 200},
                                                                       {6, 150}, {4, 400}, {5, 500}};
    const TCase cases[] = {
        {"all kept", 6, 0, {}},
        {"beyond the count, oldest number first", 4, 0, {1, 2}},
        {"too old, whatever the number", 6, 160, {3, 6}},
        {"both", 3, 350, {1, 2, 3, 6}},
        {"none kept", 0, 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const TCase& c : cases) {
        TJobRetention retention;
        for (const auto& [seq, ms] : ended)
            retention.Add(seq, ms);
        std::vector<std::uint64_t> gone = retention.Expired(c.Keep, c.OldestMs);
        std::sort(gone.begin(), gone.end());
        EXPECT_EQ(gone, c.Gone) << c.Name;
        EXPECT_EQ(retention.Size(), ended.size() - c.Gone.size()) << c.Name;
        // What went is gone: a second call takes nothing more.
        EXPECT_TRUE(retention.Expired(c.Keep, c.OldestMs).empty()) << c.Name;
    }
}

TEST(JobRetention, AJobAddedAgainCountsOnceWithItsLatestEnd)
{
    TJobRetention retention;
    retention.Add(1, 100);
    retention.Add(2, 200);
    retention.Add(1, 300); // its record was mended: it ended later
    EXPECT_EQ(retention.Size(), 2u);
    EXPECT_EQ(retention.Expired(2, 250), (std::vector<std::uint64_t>{2}));
    retention.Remove(1);
    EXPECT_EQ(retention.Size(), 0u);
    EXPECT_TRUE(retention.Expired(0, 1000).empty());
}

} // namespace
} // namespace vartoki

/*
 * Keeps each finished job in two sorted containers, by number and by end time, so that both limits
 * are met by taking from the front; Add, Remove and Expired change the two together.
 */
#include "frontends/gateway/JobRetention.h"

namespace vartoki {

void TJobRetention::Add(std::uint64_t seq, std::int64_t endedMs)
{
    // Otherwise emplace would leave the old time in bySeq while byEnd gained a second entry.
    Remove(seq);
    bySeq.emplace(seq, endedMs);
    byEnd.emplace(endedMs, seq);
}

void TJobRetention::Remove(std::uint64_t seq)
{
    auto found = bySeq.find(seq);
    if (found == bySeq.end()) return;
    byEnd.erase({found->second, seq});
    bySeq.erase(found);
}

std::vector<std::uint64_t> TJobRetention::Expired(std::size_t keep, std::int64_t oldestMs)
{
    std::vector<std::uint64_t> gone;
    while (bySeq.size() > keep) {
        auto oldest = bySeq.begin();
        gone.push_back(oldest->first);
        byEnd.erase({oldest->second, oldest->first});
        bySeq.erase(oldest);
    }
    // A job that ended exactly at oldestMs stays.
    while (!byEnd.empty() && byEnd.begin()->first < oldestMs) {
        auto oldest = byEnd.begin();
        gone.push_back(oldest->second);
        bySeq.erase(oldest->second);
        byEnd.erase(oldest);
    }
    return gone;
}

} // namespace vartoki

#pragma once
// The finished jobs in the order they go: the oldest by number beyond the
// number kept, and those that ended before the oldest time kept. Each call
// costs the logarithm of the jobs kept, however many there are. Holds no
// lock: its owner calls it under its own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vartoki {

class TJobRetention {
  public:
    // A job has finished (again: its end time is the latest given).
    void Add(std::uint64_t seq, std::int64_t endedMs);
    void Remove(std::uint64_t seq);
    std::size_t Size() const { return bySeq.size(); }
    // Takes out and returns the jobs beyond the keep newest by number, and those that ended before
    // oldestMs, oldest first.
    std::vector<std::uint64_t> Expired(std::size_t keep, std::int64_t oldestMs);

  private:
    std::map<std::uint64_t, std::int64_t> bySeq;            // seq: ended
    std::set<std::pair<std::int64_t, std::uint64_t>> byEnd; // (ended, seq)
};

} // namespace vartoki

#pragma once
// A job's pace as the operator's displays show it: elapsed time, data file
// lines a second and a send's time left. Fed by one display thread with the
// time and the sink's counts; not shared between threads.

#include <chrono>
#include <cstdint>
#include <string>

namespace vartoki {

class TJobPace {
  public:
    using TTime = std::chrono::steady_clock::time_point;

    void Begin(TTime now);
    // done lines of total (0: not known); the elapsed time stops at End.
    void Update(TTime now, std::int32_t done, std::int32_t total);
    void End(TTime now);

    double ElapsedSeconds() const { return elapsed; }
    // While the lines came; -1 until they have come for a second.
    double RecordsPerSecond() const { return rate; }
    // -1 when not known or not a send.
    double SecondsLeft() const;

  private:
    TTime begun{};
    bool ended = false;
    double elapsed = 0;
    std::int32_t firstDone = -1, lastDone = -1, total = 0;
    TTime firstAt{}, lastAt{};
    double rate = -1;
};

// Seconds as "M:SS", or "H:MM:SS" from an hour on.
std::string ClockText(double seconds);

} // namespace vartoki

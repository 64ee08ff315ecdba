#pragma once
// Holds a job's worker at a point the test chooses until the test has seen
// what it wants on the screen (a screenshot), then lets it go on.

#include <condition_variable>
#include <mutex>

namespace vartoki {

class TJobGate {
  public:
    // On the job's thread: waits here when hold is true, until Release (at most once).
    void HoldIf(bool hold)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!hold || released) return;
        held = true;
        wake.wait(guard, [this] { return released; });
    }
    // The job waits at the gate.
    bool Held()
    {
        std::lock_guard<std::mutex> guard(lock);
        return held;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        wake.notify_all();
    }

  private:
    std::mutex lock;
    std::condition_variable wake;
    bool held = false;
    bool released = false;
};

} // namespace vartoki

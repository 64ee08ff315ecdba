#pragma once
// The operator's stop as the transport sees it: a flag set by another thread,
// read without locking. A default token never stops.

#include <atomic>

namespace vartoki {

class TStopToken {
  public:
    TStopToken() = default;
    explicit TStopToken(const std::atomic<bool>& flag) : flag(&flag) {}

    bool StopRequested() const { return flag != nullptr && flag->load(); }
    // A wait that looks at the token every so often can be stopped; one without a token need not.
    bool CanStop() const { return flag != nullptr; }

  private:
    const std::atomic<bool>* flag = nullptr;
};

} // namespace vartoki

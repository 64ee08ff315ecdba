#pragma once
// The operator's stop as the transport sees it: flags set by another thread,
// read without locking. A default token never stops.
//
// A first stop ends the job's waits and its exchange; the waits that release
// the line after it go on, so the register sees the end of the exchange. A
// second stop (a token's Again) ends those too.

#include <atomic>

namespace vartoki {

class TStopToken {
  public:
    TStopToken() = default;
    explicit TStopToken(const std::atomic<bool>& flag) : flag(&flag) {}
    TStopToken(const std::atomic<bool>& flag, const std::atomic<bool>& again) : flag(&flag), again(&again) {}

    bool StopRequested() const { return flag != nullptr && flag->load(); }
    // A wait that looks at the token every so often can be stopped; one without a token need not.
    bool CanStop() const { return flag != nullptr; }
    // The second stop, as a token of its own: what the waits after a first stop look at.
    TStopToken Again() const { return again != nullptr ? TStopToken(*again) : TStopToken(); }

  private:
    const std::atomic<bool>* flag = nullptr;
    const std::atomic<bool>* again = nullptr;
};

} // namespace vartoki

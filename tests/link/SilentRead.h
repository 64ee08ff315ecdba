#pragma once
// The real-time checks shared by the backends that wait in poll().

#include <chrono>
#include <cstdint>

namespace vartoki {

// Milliseconds of the steady clock since a point of it.
inline std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

class TSerialPort;

// ReadByte on a silent line gives -1 after the 350 ms of the read time-outs: not
// sooner, and not much later. With interruptAfterMs >= 0 the reading thread gets a
// signal that far into the read, from a handler that does not restart system calls
// (as the command line's Ctrl-C handler); the read must still run its full time.
void ExpectSilentReadGivesUp(TSerialPort& port, int interruptAfterMs = -1);

} // namespace vartoki

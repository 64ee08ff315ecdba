#pragma once
// The real-time check of a read on a silent line, shared by the backends that wait in poll().

namespace vartoki {

class TSerialPort;

// ReadByte on a silent line gives -1 after the 350 ms of the read time-outs: not
// sooner, and not much later. With interruptAfterMs >= 0 the reading thread gets a
// signal that far into the read, from a handler that does not restart system calls
// (as the command line's Ctrl-C handler); the read must still run its full time.
void ExpectSilentReadGivesUp(TSerialPort& port, int interruptAfterMs = -1);

}  // namespace vartoki

#pragma once
// The line's waits end when they should: Linux lets a sleep run up to 50 us late
// by default, which over thousands of messages adds up to seconds.

namespace vartoki {

// Sets the calling thread's timer slack to 1 ns; threads it starts later inherit it.
// Call it first in main(), before any thread starts.
void TightenTimerSlack();

} // namespace vartoki

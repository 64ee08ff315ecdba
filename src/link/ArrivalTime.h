#pragma once
// Reads from a stream socket with the kernel's time of arrival of the data
// (SO_TIMESTAMPNS), so that a wait can run from when bytes came rather than from
// when the process woke to see them.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace vartoki {

// Asks the kernel to stamp what the socket receives; false when it cannot.
bool EnableArrivalTimes(int fd);

// recv(fd, buffer, size, MSG_DONTWAIT) that also tells how long ago, in microseconds, the
// newest byte it returned came in; ageUs is -1 when the kernel gave no time.
ssize_t ReceiveWithAge(int fd, void* buffer, std::size_t size, std::int64_t& ageUs);

// When bytes of that age came, on the clock that reads nowUs: never before notBeforeUs (the
// last look that emptied the socket, whatever a change of the wall clock says) nor after
// nowUs; nowUs itself when the age is unknown.
std::int64_t ArrivalUs(std::int64_t ageUs, std::int64_t nowUs, std::int64_t notBeforeUs);

} // namespace vartoki

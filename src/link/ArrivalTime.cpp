/*
 * Finds the age of received data by subtracting the kernel's stamp from the wall clock, then
 * places that age on the caller's own clock. EnableArrivalTimes has to succeed on the socket first
 * for stamps to come; an age of -1 passes through ArrivalUs as "now".
 */
#include <vartoki/link/ArrivalTime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sys/socket.h>

namespace vartoki {

bool EnableArrivalTimes(int fd)
{
    int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

ssize_t ReceiveWithAge(int fd, void* buffer, std::size_t size, std::int64_t& ageUs)
{
    ageUs = -1;
    // Aligned because the CMSG macros read headers in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec piece{buffer, size};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (n <= 0) return n;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        // The stamp is on the wall clock.
        timespec real{};
        ::clock_gettime(CLOCK_REALTIME, &real);
        // Now 10 s 200000 ns and stamp 9 s 999900000 ns give 1000000 - 999700 = 300. A clock set
        // back gives 0.
        ageUs =
            std::max<std::int64_t>(0, (static_cast<std::int64_t>(real.tv_sec) - stamp.tv_sec) * 1'000'000 +
                                          (real.tv_nsec - stamp.tv_nsec) / 1000);
    }
    return n;
}

std::int64_t ArrivalUs(std::int64_t ageUs, std::int64_t nowUs, std::int64_t notBeforeUs)
{
    if (ageUs < 0) return nowUs;
    // The inner min keeps the lower bound from passing the upper one, which std::clamp requires.
    return std::clamp(nowUs - ageUs, std::min(notBeforeUs, nowUs), nowUs);
}

} // namespace vartoki

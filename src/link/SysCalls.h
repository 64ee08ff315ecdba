#pragma once
// The system calls of the local tty backend, behind one virtual table so that
// tests can make a single call fail.

#include <poll.h>
#include <sys/types.h>

namespace vartoki {

class TSysCalls {
  public:
    virtual ~TSysCalls() = default;

    virtual int Open(const char* path, int flags);
    virtual int Close(int fd);
    virtual int Ioctl(int fd, unsigned long request, void* arg);
    // For requests that take their argument by value (TCSBRK, TCFLSH, TIOCEXCL).
    virtual int IoctlValue(int fd, unsigned long request, int value);
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t Write(int fd, const void* data, size_t count);
    virtual int Flock(int fd, int operation);
    virtual int Fcntl(int fd, int command, int arg);

    // The plain system calls.
    static TSysCalls& Default();
};

} // namespace vartoki

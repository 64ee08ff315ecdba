/*
 * Passes each request straight to the system call and returns its raw result. A failure is
 * therefore -1 with the reason in errno, and a call interrupted by a signal is not repeated here.
 */
#include <vartoki/link/SysCalls.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vartoki {

int TSysCalls::Open(const char* path, int flags)
{
    return ::open(path, flags);
}

int TSysCalls::Close(int fd)
{
    return ::close(fd);
}

int TSysCalls::Ioctl(int fd, unsigned long request, void* arg)
{
    return ::ioctl(fd, request, arg);
}

// For requests whose third argument is a plain integer; Ioctl passes a pointer.
int TSysCalls::IoctlValue(int fd, unsigned long request, int value)
{
    return ::ioctl(fd, request, value);
}

int TSysCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    return ::poll(fds, count, timeoutMs);
}

ssize_t TSysCalls::Read(int fd, void* buffer, size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t TSysCalls::Write(int fd, const void* data, size_t count)
{
    return ::write(fd, data, count);
}

int TSysCalls::Flock(int fd, int operation)
{
    return ::flock(fd, operation);
}

int TSysCalls::Fcntl(int fd, int command, int arg)
{
    return ::fcntl(fd, command, arg);
}

TSysCalls& TSysCalls::Default()
{
    // Built on the first call and shared by every caller after that.
    static TSysCalls calls;
    return calls;
}

} // namespace vartoki

// The plain system calls of the data files.

#include <vartoki/formats/FileCalls.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vartoki {

// Repeats the open while a signal interrupts it, so -1 means a failure other than EINTR, with
// errno set.
int TFileCalls::Open(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t TFileCalls::Read(int fd, void* buffer, size_t count)
{
    return ::read(fd, buffer, count);
}

// A single attempt: a short count or EINTR goes back to the caller, which has to loop, as
// CopyRange does with Pwrite.
ssize_t TFileCalls::Write(int fd, const void* data, size_t count)
{
    return ::write(fd, data, count);
}

int TFileCalls::Fsync(int fd)
{
    return ::fsync(fd);
}

int TFileCalls::Ftruncate(int fd, off_t size)
{
    return ::ftruncate(fd, size);
}

int TFileCalls::Fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int TFileCalls::Fchown(int fd, uid_t owner, gid_t group)
{
    return ::fchown(fd, owner, group);
}

off_t TFileCalls::Lseek(int fd, off_t offset, int whence)
{
    return ::lseek(fd, offset, whence);
}

ssize_t TFileCalls::Fgetxattr(int fd, const char* name, void* value, size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int TFileCalls::Fsetxattr(int fd, const char* name, const void* value, size_t size)
{
    // Flags 0 creates the attribute or replaces an existing one.
    return ::fsetxattr(fd, name, value, size, 0);
}

// Not repeated on EINTR, unlike Open: Linux has already released the number, and a second close
// could hit a descriptor another thread just got.
int TFileCalls::Close(int fd)
{
    return ::close(fd);
}

int TFileCalls::Fstat(int fd, struct stat* info)
{
    return ::fstat(fd, info);
}

int TFileCalls::Stat(const char* path, struct stat* info)
{
    return ::stat(path, info);
}

int TFileCalls::Lstat(const char* path, struct stat* info)
{
    return ::lstat(path, info);
}

int TFileCalls::Rename(const char* from, const char* to)
{
    return std::rename(from, to);
}

int TFileCalls::Unlink(const char* path)
{
    return ::unlink(path);
}

int TFileCalls::Fallocate(int fd, int mode, off_t offset, off_t length)
{
    return ::fallocate(fd, mode, offset, length);
}

int TFileCalls::Linkat(int fd, int folderFd, const char* name)
{
    // The descriptor itself needs CAP_DAC_READ_SEARCH; its /proc name serves everyone else.
    if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) return 0;
    // Linux reports the missing capability as ENOENT. Other errors, such as EEXIST for a taken
    // name, return at once with errno intact.
    if (errno != ENOENT && errno != EPERM) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is a symbolic link, so without AT_SYMLINK_FOLLOW the call would try to link
    // that entry instead of the open file.
    return ::linkat(AT_FDCWD, self.c_str(), folderFd, name, AT_SYMLINK_FOLLOW);
}

int TFileCalls::Flock(int fd, int operation)
{
    int result;
    // Only EINTR repeats; with LOCK_NB a lock held elsewhere ends the loop with EWOULDBLOCK.
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Leaves the descriptor's file position unmoved.
ssize_t TFileCalls::Pread(int fd, void* buffer, size_t count, off_t offset)
{
    return ::pread(fd, buffer, count, offset);
}

ssize_t TFileCalls::Pwrite(int fd, const void* data, size_t count, off_t offset)
{
    return ::pwrite(fd, data, count, offset);
}

TFileCalls& TFileCalls::Default()
{
    // Built on first use and shared by all callers.
    static TFileCalls calls;
    return calls;
}

// Accepts every path and leaves the reason untouched.
bool TFileCalls::Admits(const char*, std::string&)
{
    return true;
}

} // namespace vartoki

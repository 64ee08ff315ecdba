// The plain system calls of the data files.

#include <vartoki/formats/FileCalls.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vartoki {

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
    return ::fsetxattr(fd, name, value, size, 0);
}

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

TFileCalls& TFileCalls::Default()
{
    static TFileCalls calls;
    return calls;
}

bool TFileCalls::Admits(const char*, std::string&)
{
    return true;
}

} // namespace vartoki

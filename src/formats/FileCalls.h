#pragma once
// The system calls of the data files, behind one virtual table so that tests
// can make a single call fail (a full disk on write, fsync or close).

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace vartoki {

class TFileCalls {
  public:
    virtual ~TFileCalls() = default;

    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t Write(int fd, const void* data, size_t count);
    virtual int Fsync(int fd);
    virtual int Ftruncate(int fd, off_t size);
    virtual int Fchmod(int fd, mode_t mode);
    // gid only; -1 keeps the owner.
    virtual int Fchown(int fd, uid_t owner, gid_t group);
    virtual off_t Lseek(int fd, off_t offset, int whence);
    // Extended attributes (the access ACL is one); size 0 asks for the size.
    virtual ssize_t Fgetxattr(int fd, const char* name, void* value, size_t size);
    virtual int Fsetxattr(int fd, const char* name, const void* value, size_t size);
    virtual int Close(int fd);
    virtual int Fstat(int fd, struct stat* info);
    // Follows symbolic links.
    virtual int Stat(const char* path, struct stat* info);
    virtual int Lstat(const char* path, struct stat* info);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
    // Reserves the blocks of [offset, offset + length); with FALLOC_FL_KEEP_SIZE the size stays.
    virtual int Fallocate(int fd, int mode, off_t offset, off_t length);
    // Gives the unnamed file fd (opened with O_TMPFILE) the name in the folder folderFd.
    virtual int Linkat(int fd, int folderFd, const char* name);
    virtual int Flock(int fd, int operation);
    virtual ssize_t Pread(int fd, void* buffer, size_t count, off_t offset);
    virtual ssize_t Pwrite(int fd, const void* data, size_t count, off_t offset);

    // Whether the job may name a data file at path (a host's name with "/"
    // between directories): always here. Calls that keep the files in one
    // folder refuse a name that leads out of it, with why as the rest of the
    // line "Plik NAME ..." (CP852).
    virtual bool Admits(const char* path, std::string& why);

    // The plain system calls.
    static TFileCalls& Default();
};

} // namespace vartoki

#pragma once
// Data file system calls that fail on request, for the full-disk paths.

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>

#include <vartoki/formats/FileCalls.h>

namespace vartoki::testing {

class TFailingFileCalls : public TFileCalls {
  public:
    // Writes after this many succeed fail with ENOSPC (-1: none fails).
    int WritesBeforeFull = -1;
    bool FailFsync = false;
    bool FailClose = false;
    bool FailRename = false;
    // The folders take no new file (as without write permission).
    bool RefuseNewFiles = false;
    // Only the folders whose path begins so take no new file.
    std::string RefuseNewFilesUnder;
    // A group that may not be given (the user is not in it), an ACL that may not be set.
    bool FailFchown = false;
    bool FailFsetxattr = false;
    // Called before every read (e.g. to press stop).
    std::function<void()> OnRead;
    int Reads = 0;
    // The read of this number (counted from 1) and every later one fails with EIO (0: none).
    int FailingRead = 0;

    int Open(const char* path, int flags, mode_t mode) override
    {
        const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        const bool refused = RefuseNewFiles || (!RefuseNewFilesUnder.empty() &&
                                                std::string(path).rfind(RefuseNewFilesUnder, 0) == 0);
        if (creates && refused) {
            errno = EACCES;
            return -1;
        }
        return TFileCalls::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override
    {
        ++Reads;
        if (OnRead) OnRead();
        if (FailingRead > 0 && Reads >= FailingRead) {
            errno = EIO;
            return -1;
        }
        return TFileCalls::Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* data, size_t count) override
    {
        if (WritesBeforeFull == 0) {
            // A full disk takes part of the bytes, then nothing.
            if (count > 1 && !partDone) {
                partDone = true;
                return TFileCalls::Write(fd, data, count / 2);
            }
            errno = ENOSPC;
            return -1;
        }
        if (WritesBeforeFull > 0) --WritesBeforeFull;
        return TFileCalls::Write(fd, data, count);
    }
    int Fsync(int fd) override
    {
        if (FailFsync) {
            errno = EIO;
            return -1;
        }
        return TFileCalls::Fsync(fd);
    }
    int Close(int fd) override
    {
        const int result = TFileCalls::Close(fd);
        if (FailClose) {
            errno = EIO;
            return -1;
        }
        return result;
    }
    int Fchown(int fd, uid_t owner, gid_t group) override
    {
        if (FailFchown) {
            errno = EPERM;
            return -1;
        }
        return TFileCalls::Fchown(fd, owner, group);
    }
    int Fsetxattr(int fd, const char* name, const void* value, size_t size) override
    {
        if (FailFsetxattr) {
            errno = EPERM;
            return -1;
        }
        return TFileCalls::Fsetxattr(fd, name, value, size);
    }
    int Rename(const char* from, const char* to) override
    {
        if (FailRename) {
            errno = EXDEV;
            return -1;
        }
        return TFileCalls::Rename(from, to);
    }

  private:
    bool partDone = false;
};

} // namespace vartoki::testing

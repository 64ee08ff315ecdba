/*
 * Takes and releases a lock file that names its owning process. Acquire writes the PID to a
 * private temporary file, hard-links that to the final name, and on a collision uses ReadOwner and
 * Alive to learn whether the holder still runs. A stale file is unlinked and the link tried again.
 * Acquire stores the path only after a successful link, which is how Release knows whether there
 * is a file to remove.
 */
#include <vartoki/link/TtyLockFile.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace vartoki {

namespace {

// The PID a lock file names: ten ASCII digits, or the old four-byte binary form; 0 when unreadable.
pid_t ReadOwner(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32] = {};
    // One byte is held back so that the zeroed buffer stays terminated for strtol.
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // The length alone picks the format: four bytes are copied into an int in native byte order,
    // anything longer is parsed as decimal text.
    if (n == 4) {
        int binary = 0;
        static_assert(sizeof binary == 4);
        for (int i = 0; i < 4; ++i)
            reinterpret_cast<char*>(&binary)[i] = text[i];
        return binary > 0 ? static_cast<pid_t>(binary) : 0;
    }
    if (n <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid)
{
    // Signal 0 delivers nothing and only checks the process; EPERM means that it exists but may
    // not be signalled by us.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool WriteAll(int fd, const char* data, std::size_t count)
{
    while (count != 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TTtyLockFile::TTtyLockFile(TTtyLockFile&& other) noexcept : path(std::move(other.path))
{
    // A moved-from string has an unspecified value, so it is cleared explicitly; otherwise both
    // objects could try to release the same file.
    other.path.clear();
}

TTtyLockFile& TTtyLockFile::operator=(TTtyLockFile&& other) noexcept
{
    if (this != &other) {
        Release();
        path = std::move(other.path);
        other.path.clear();
    }
    return *this;
}

std::string TTtyLockFile::LockName(const std::string& device)
{
    std::string resolved = device;
    // Resolving symbolic links gives a link and its target one lock name: a link to /dev/ttyUSB0
    // yields LCK..ttyUSB0. If resolving fails, the name is used as given.
    if (char* real = ::realpath(device.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    std::size_t slash = resolved.rfind('/');
    return "LCK.." + (slash == std::string::npos ? resolved : resolved.substr(slash + 1));
}

bool TTtyLockFile::Acquire(const std::string& dir, const std::string& device, int& error)
{
    Release();
    error = 0;
    if (::access(dir.c_str(), W_OK) != 0) return true;

    std::string target = dir + "/" + LockName(device);
    // Per thread: jobs of one process may lock two ports at the same moment.
    std::string temp = dir + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    char text[16];
    int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));

    // Written under a private name and linked in place, so no reader ever sees a half-written lock.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Failing to prepare the temporary file is not an error for the caller: the result is true,
    // with path left empty.
    if (fd < 0) return true;
    bool written = WriteAll(fd, text, static_cast<std::size_t>(length));
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return true;
    }

    bool taken = false;
    bool unsupported = false;
    for (int attempt = 0; attempt < 3 && !taken && !unsupported; ++attempt) {
        // link fails with EEXIST when the name is taken, so testing and taking are one atomic
        // step. Further attempts are needed because another process may take the name after a
        // stale file is removed.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            taken = true;
        } else if (errno != EEXIST) {
            unsupported = true; // a directory without hard links: the descriptor locks still hold
        } else {
            pid_t owner = ReadOwner(target);
            // Leaving the loop here keeps both flags false, which leads to EBUSY below.
            if (owner > 0 && Alive(owner)) break;
            ::unlink(target.c_str()); // stale: its owner is gone
        }
    }
    ::unlink(temp.c_str());
    if (taken) path = target;
    if (taken || unsupported) return true;
    error = EBUSY;
    return false;
}

void TTtyLockFile::Release()
{
    if (path.empty()) return;
    // The PID is read again because the file may by now name another process, whose lock must
    // stay.
    if (ReadOwner(path) == ::getpid()) ::unlink(path.c_str());
    path.clear();
}

} // namespace vartoki

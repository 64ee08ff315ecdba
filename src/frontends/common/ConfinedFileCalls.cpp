/*
 * Carries out file calls by name with the kernel holding each lookup beneath one folder. A name
 * first loses the folder's own path if it has it, then goes through openat2 relative to the
 * folder's descriptor. Opening and reading attributes work on the descriptor this gives, while
 * renaming and deleting open the parent directory and act on the last part of the name. EXDEV from
 * the lookup means that the name leads out; the calls turn it into EACCES, and the check before a
 * job turns it into a message.
 */
#include "frontends/common/ConfinedFileCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vartoki {

namespace {

// The rest of "Plik NAME ..." for each way out of the folder (CP852).
constexpr const char* WhyTail = " - podaj nazw\xA9 pliku w tym katalogu";
// The literal is cut after the escape because the next letter, c, is a hexadecimal digit and would
// be read as part of it.
constexpr const char* WhyAbsolute = "nie le\xBEy w katalogu plik\xA2w (\x98"
                                    "cie\xBEka od katalogu g\x88\xA2wnego)";
constexpr const char* WhyParent = "nie le\xBEy w katalogu plik\xA2w (\"..\" wychodzi z katalogu)";
constexpr const char* WhyLink = "nie le\xBEy w katalogu plik\xA2w (dowi\xA5zanie prowadzi poza katalog)";
constexpr const char* WhyDrive = "nie le\xBEy w katalogu plik\xA2w (litera dysku)";

// Compares whole parts between slashes: "a/../b" counts, "a..b" does not. It chooses the wording
// of a refusal and decides nothing about access.
bool ClimbsOut(const std::string& name)
{
    // Any ".." part: whether it leaves the folder is the kernel's to say.
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        if (name.compare(at, end - at, "..") == 0) return true;
        at = end + 1;
    }
    return false;
}

// Passes result through, so a caller can close and return in one step. The argument is worked out
// before the close, and errno still belongs to that earlier call.
int CloseKeepingErrno(int fd, int result)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}

} // namespace

TConfinedFileCalls::TConfinedFileCalls(const std::string& path)
{
    // O_PATH gives a descriptor that serves as the starting point of lookups but cannot be read
    // from.
    folderFd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        openError = errno;
        return;
    }
    // If realpath fails, the folder's path stays empty and Below returns names as they are, so
    // absolute ones are then refused.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
}

TConfinedFileCalls::~TConfinedFileCalls()
{
    if (folderFd >= 0) ::close(folderFd);
}

// With the folder "/srv/d", "/srv/d/a.txt" becomes "a.txt" and "/srv/d" becomes ".". "/srv/data/x"
// stays whole, because the character after the prefix is not a slash.
std::string TConfinedFileCalls::Below(const char* path) const
{
    std::string name(path);
    if (folder.empty() || name.compare(0, folder.size(), folder) != 0) return name;
    if (name.size() == folder.size()) return ".";
    // The root already ends in its slash, so the test for a slash after the prefix would fail
    // here.
    if (folder == "/") return name.substr(1);
    if (name[folder.size()] != '/') return name;
    return name.substr(folder.size() + 1);
}

int TConfinedFileCalls::Resolve(const std::string& name, int flags, mode_t mode) const
{
    if (folderFd < 0) {
        errno = EBADF;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // A mode only where a file may be made: openat2 refuses it elsewhere.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH;
    long fd;
    // EAGAIN comes when a rename elsewhere during the lookup keeps the kernel from being sure
    // about a ".."; the lookup is then tried again.
    do {
        fd = ::syscall(SYS_openat2, folderFd, name.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return static_cast<int>(fd);
}

// "a/b.txt" opens "a" and leaves "b.txt" in last; a bare name opens the folder itself. The caller
// must close the descriptor.
int TConfinedFileCalls::ParentOf(const std::string& name, std::string& last) const
{
    const std::size_t slash = name.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    last = slash == std::string::npos ? name : name.substr(slash + 1);
    // The caller uses the last part without RESOLVE_BENEATH, so it must be a plain name; ".."
    // would step out of the directory just checked.
    if (last.empty() || last == "." || last == "..") {
        errno = EACCES;
        return -1;
    }
    return Resolve(parent, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

int TConfinedFileCalls::Open(const char* path, int flags, mode_t mode)
{
    const int fd = Resolve(Below(path), flags, mode);
    if (fd < 0 && errno == EXDEV) errno = EACCES;
    return fd;
}

int TConfinedFileCalls::Stat(const char* path, struct stat* info)
{
    const int fd = Resolve(Below(path), O_PATH | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == EXDEV) errno = EACCES;
        return -1;
    }
    return CloseKeepingErrno(fd, ::fstat(fd, info));
}

int TConfinedFileCalls::Lstat(const char* path, struct stat* info)
{
    const int fd = Resolve(Below(path), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == EXDEV) errno = EACCES;
        return -1;
    }
    // O_NOFOLLOW with O_PATH opens a link itself, and the empty name asks for the attributes of
    // that descriptor.
    return CloseKeepingErrno(fd, ::fstatat(fd, "", info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW));
}

int TConfinedFileCalls::Rename(const char* from, const char* to)
{
    std::string fromLast;
    std::string toLast;
    const int fromDir = ParentOf(Below(from), fromLast);
    if (fromDir < 0) {
        if (errno == EXDEV) errno = EACCES;
        return -1;
    }
    const int toDir = ParentOf(Below(to), toLast);
    if (toDir < 0) {
        if (errno == EXDEV) errno = EACCES;
        // The first directory is open by now and has to be closed on this way out too.
        return CloseKeepingErrno(fromDir, -1);
    }
    const int result = ::renameat(fromDir, fromLast.c_str(), toDir, toLast.c_str());
    CloseKeepingErrno(toDir, 0);
    return CloseKeepingErrno(fromDir, result);
}

int TConfinedFileCalls::Unlink(const char* path)
{
    std::string last;
    const int dir = ParentOf(Below(path), last);
    if (dir < 0) {
        if (errno == EXDEV) errno = EACCES;
        return -1;
    }
    return CloseKeepingErrno(dir, ::unlinkat(dir, last.c_str(), 0));
}

bool TConfinedFileCalls::Admits(const char* path, std::string& why)
{
    const std::string name = Below(path);
    const auto first = static_cast<unsigned char>(name.empty() ? 0 : name[0]);
    // On this system "C:DATA.TXT" is an ordinary relative name that the lookup would accept, so
    // the drive letter is tested first.
    if (name.size() >= 2 && name[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        why = std::string(WhyDrive) + WhyTail;
        return false;
    }
    // The file, or for one still to be made the directory that is to hold it.
    int fd = Resolve(name, O_PATH | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        std::string last;
        fd = ParentOf(name, last);
    }
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EXDEV) return true; // the job's own open says what else is wrong
    // An absolute name is tested first, since it may hold a ".." as well; what is left must have
    // gone out through a link.
    why = std::string(name[0] == '/' ? WhyAbsolute : ClimbsOut(name) ? WhyParent : WhyLink) + WhyTail;
    return false;
}

} // namespace vartoki

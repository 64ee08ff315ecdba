// Temporary files beside the data files.

#include <vartoki/formats/TempFiles.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vartoki {

namespace {

// Names the temporary files that stand beside a data file, recognises them again and removes those
// left by dead jobs. RandomTempName builds on TempStem, and IsTempName accepts the same pattern
// when ClearDeadTemps lists a folder. Whether a job is alive is decided by an flock on the file:
// HoldTemp takes it for a live job, and ClearDeadTemps removes only files on which it can get the
// lock itself.
constexpr std::string_view TempPrefix = ".vartoki-";
// With the prefix of 9 bytes, the dash and six random characters a name reaches 216 bytes at most,
// below the usual limit of 255.
constexpr std::size_t TempNameRoom = 200; // of the data file's name in the temporary one
constexpr std::size_t RandomLength = 6;
constexpr char NameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FolderPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempStem(const std::string& path)
{
    std::string base = LastPart(path);
    if (base.size() > TempNameRoom) base.resize(TempNameRoom);
    return FolderPrefix(path) + std::string(TempPrefix) + base;
}

std::string RandomTempName(const std::string& path)
{
    std::random_device random;
    // sizeof counts the terminating zero, so the last of the 62 characters has index 63 - 2 = 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof NameChars - 2);
    std::string name = TempStem(path) + "-";
    for (std::size_t i = 0; i < RandomLength; ++i)
        name += NameChars[pick(random)];
    return name;
}

bool IsTempName(std::string_view name)
{
    if (name.size() < TempPrefix.size() + 1 + RandomLength + 1 ||
        name.substr(0, TempPrefix.size()) != TempPrefix)
        return false;
    // The last seven characters must be a dash and the random part. A name ending in ".journal"
    // has "journal" there, fails on the 'j', and is therefore never cleared as a temporary file.
    const std::string_view tail = name.substr(name.size() - RandomLength - 1);
    if (tail[0] != '-') return false;
    for (char c : tail.substr(1))
        if (!IsNameChar(c)) return false;
    return true;
}

bool HoldTemp(TFileCalls& calls, int fd)
{
    struct stat info {};
    // The lock comes first and the link count second: a count of 0 shows that the name was removed
    // before the lock was obtained. LOCK_NB makes a held lock fail instead of waiting.
    return calls.Flock(fd, LOCK_EX | LOCK_NB) == 0 && calls.Fstat(fd, &info) == 0 && info.st_nlink > 0;
}

int ClearDeadTemps(TFileCalls& calls, const std::string& folder)
{
    const int folderFd = calls.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd < 0) return 0;
    // The names are collected before anything is removed, so the folder does not change under
    // readdir. Once fdopendir succeeds, closedir also closes folderFd.
    std::vector<std::string> names;
    if (DIR* list = ::fdopendir(folderFd)) {
        while (const dirent* entry = ::readdir(list))
            if (IsTempName(entry->d_name)) names.emplace_back(entry->d_name);
        ::closedir(list);
    } else {
        calls.Close(folderFd);
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    int cleared = 0;
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of a matching name from
        // blocking the open.
        const int fd = calls.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat info {};
        // The lock is taken only from a job that is gone; the name is removed while it is held.
        if (calls.Fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && calls.Flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            calls.Unlink(path.c_str()) == 0)
            ++cleared;
        // Closing releases the lock, after the unlink.
        calls.Close(fd);
    }
    return cleared;
}

} // namespace vartoki

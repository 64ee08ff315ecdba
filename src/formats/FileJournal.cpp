// The journal of a data file copied over in place.

#include <vartoki/formats/FileJournal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <vartoki/formats/TempFiles.h>

namespace vartoki {

namespace {

constexpr std::string_view Magic = "VARTOKI-JOURNAL 1 ";
constexpr std::string_view Suffix = ".journal";
constexpr std::size_t Chunk = 64 * 1024;
constexpr std::size_t HeaderRoom = 8192; // the first line and a path of up to PATH_MAX

struct THeader {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t OldSize = 0;
    std::string DataPath;
    off_t Size = 0; // bytes of the header itself
};

std::string Decimal(unsigned long long value)
{
    return std::to_string(value);
}

// The name of the file behind fd as /proc gives it; empty when it has none.
std::string NameOf(int fd)
{
    char buffer[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    std::string name(buffer, static_cast<std::size_t>(n));
    if (name.empty() || name[0] != '/' || name.find(" (deleted)") != std::string::npos) return {};
    return name;
}

std::string EntryName(dev_t device, ino_t inode)
{
    return Decimal(device) + "-" + Decimal(inode) + std::string(Suffix);
}

bool ReadHeader(TFileCalls& calls, int fd, THeader& header)
{
    std::string text(HeaderRoom, '\0');
    const ssize_t got = calls.Pread(fd, text.data(), text.size(), 0);
    if (got <= 0) return false;
    text.resize(static_cast<std::size_t>(got));
    if (text.compare(0, Magic.size(), Magic) != 0) return false;
    const std::size_t first = text.find('\n');
    if (first == std::string::npos) return false;
    const std::size_t second = text.find('\n', first + 1);
    if (second == std::string::npos) return false;
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    const std::string numbers = text.substr(Magic.size(), first - Magic.size());
    if (std::sscanf(numbers.c_str(), "%llu %llu %lld", &device, &inode, &size) != 3 || size < 0) return false;
    header.Device = static_cast<dev_t>(device);
    header.Inode = static_cast<ino_t>(inode);
    header.OldSize = static_cast<off_t>(size);
    header.DataPath = text.substr(first + 1, second - first - 1);
    header.Size = static_cast<off_t>(second + 1);
    struct stat info {};
    // Linked only when whole: a length that differs is no journal of this kind.
    return calls.Fstat(fd, &info) == 0 && info.st_size == header.Size + header.OldSize;
}

// A journal may be believed: a regular file of this user's (or root's) with one name.
bool Trusted(TFileCalls& calls, int fd)
{
    struct stat info {};
    return calls.Fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           (info.st_uid == ::geteuid() || info.st_uid == 0);
}

void SyncFolderOf(TFileCalls& calls, const std::string& path)
{
    const int folder = calls.Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return;
    calls.Fsync(folder);
    calls.Close(folder);
}

} // namespace

bool CopyRange(TFileCalls& calls, int from, off_t fromOffset, int to, off_t toOffset, off_t count)
{
    std::vector<char> chunk(Chunk);
    off_t done = 0;
    while (done < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(count - done, Chunk));
        const ssize_t got = calls.Pread(from, chunk.data(), want, fromOffset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO; // shorter than its header says
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = calls.Pwrite(to, chunk.data() + put, static_cast<std::size_t>(got - put),
                                           toOffset + done + put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) {
                errno = ENOSPC;
                return false;
            }
            put += n;
        }
        done += got;
    }
    return true;
}

bool PutBackFromJournal(TFileCalls& calls, int dataFd, int journalFd, const std::string&)
{
    THeader header;
    if (!ReadHeader(calls, journalFd, header)) {
        errno = EINVAL;
        return false;
    }
    return CopyRange(calls, journalFd, header.Size, dataFd, 0, header.OldSize) &&
           calls.Ftruncate(dataFd, header.OldSize) == 0 && calls.Fsync(dataFd) == 0;
}

std::string JournalFolder(bool create)
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    const std::string folder = base + "/vartoki";
    // Nothing is left in a user's home where no journal was ever kept.
    if (!create) {
        struct stat info {};
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder : std::string();
    }
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    return folder;
}

TFileJournal::~TFileJournal()
{
    if (fd >= 0) calls.Close(fd);
}

bool TFileJournal::Keep(int data, const std::string& dataPath)
{
    dataFd = data;
    struct stat info {};
    if (calls.Fstat(dataFd, &info) != 0) return false;
    oldSize = info.st_size;
    std::string absolute = NameOf(dataFd);
    if (absolute.empty()) absolute = dataPath;
    const std::string header = std::string(Magic) + Decimal(info.st_dev) + " " + Decimal(info.st_ino) + " " +
                               Decimal(static_cast<unsigned long long>(oldSize)) + "\n" + absolute + "\n";
    headerSize = static_cast<off_t>(header.size());

    // Beside the file; where its folder takes no new file, in the journal folder.
    const std::string stateFolder = JournalFolder(true);
    std::string name = TempStem(dataPath) + std::string(Suffix);
    fd = calls.Open(FolderOf(dataPath).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOSPC || errno == EDQUOT || errno == EIO || stateFolder.empty()) return false;
        name = stateFolder + "/" + EntryName(info.st_dev, info.st_ino);
        fd = calls.Open(stateFolder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd < 0) return false;
    }
    // Held while the copy runs: a journal nobody holds is one of a job that is gone.
    calls.Flock(fd, LOCK_EX | LOCK_NB);
    auto fail = [this] {
        const int reason = errno;
        calls.Close(fd);
        fd = -1;
        if (!path.empty()) Drop();
        errno = reason;
        return false;
    };
    for (std::size_t put = 0; put < header.size();) {
        const ssize_t n = calls.Write(fd, header.data() + put, header.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail();
        }
        put += static_cast<std::size_t>(n);
    }
    if (!CopyRange(calls, dataFd, 0, fd, headerSize, oldSize) || calls.Fsync(fd) != 0) return fail();
    // Whole and synced: now it may have its name.
    const int folder = calls.Open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return fail();
    const bool linked = calls.Linkat(fd, folder, LastPart(name).c_str()) == 0;
    const int linkError = errno;
    if (linked) {
        path = name;
        calls.Fsync(folder);
    }
    std::string folderName = NameOf(folder);
    calls.Close(folder);
    if (!linked) {
        errno = linkError;
        return fail();
    }
    // The programs find a journal beside the file through its entry in the journal folder.
    if (!stateFolder.empty() && name.rfind(stateFolder + "/", 0) != 0 && !folderName.empty()) {
        const std::string entry = stateFolder + "/" + EntryName(info.st_dev, info.st_ino);
        const std::string target = folderName + "/" + LastPart(name);
        ::unlink(entry.c_str()); // one left by a journal that is gone
        if (::symlink(target.c_str(), entry.c_str()) == 0) registry = entry;
    }
    return true;
}

bool TFileJournal::PutBack()
{
    if (fd < 0) return true;
    if (!PutBackFromJournal(calls, dataFd, fd, path)) return false;
    return Drop();
}

bool TFileJournal::Drop()
{
    if (path.empty()) return true;
    const bool removed = calls.Unlink(path.c_str()) == 0;
    const int reason = errno;
    if (removed) {
        SyncFolderOf(calls, path);
        path.clear();
        if (!registry.empty()) calls.Unlink(registry.c_str());
        registry.clear();
        if (fd >= 0) calls.Close(fd);
        fd = -1;
    }
    errno = reason;
    return removed;
}

bool RecoverDataFile(TFileCalls& calls, const std::string& given)
{
    std::string path = given;
    struct stat link {};
    if (calls.Lstat(path.c_str(), &link) != 0) return true; // no file, nothing to put back
    if (S_ISLNK(link.st_mode)) {
        char* real = ::realpath(given.c_str(), nullptr);
        if (!real) return true;
        path = real;
        std::free(real);
    }
    struct stat data {};
    if (calls.Stat(path.c_str(), &data) != 0 || !S_ISREG(data.st_mode)) return true;
    const std::string beside = TempStem(path) + std::string(Suffix);
    const std::string stateFolder = JournalFolder();
    const std::string entry =
        stateFolder.empty() ? std::string() : stateFolder + "/" + EntryName(data.st_dev, data.st_ino);
    bool ok = true;
    int reason = 0;
    for (int place = 0; place < 2; ++place) {
        const bool inFolder = place == 1;
        const std::string& name = inFolder ? entry : beside;
        if (name.empty()) continue;
        const int journal = calls.Open(
            name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (inFolder ? 0 : O_NOFOLLOW), 0);
        if (journal < 0) {
            // An entry whose journal is gone.
            if (inFolder && errno == ENOENT) ::unlink(name.c_str());
            continue;
        }
        THeader header;
        // A journal that a live job holds is its copy's, still running.
        if (calls.Flock(journal, LOCK_EX | LOCK_NB) != 0 || !Trusted(calls, journal) ||
            !ReadHeader(calls, journal, header)) {
            calls.Close(journal);
            continue;
        }
        if (header.Device != data.st_dev || header.Inode != data.st_ino) {
            // The file was replaced as a whole since: what the journal kept is no longer its content.
            calls.Unlink(name.c_str());
            if (!stateFolder.empty())
                ::unlink((stateFolder + "/" + EntryName(header.Device, header.Inode)).c_str());
            calls.Close(journal);
            continue;
        }
        const int dataFd = calls.Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (dataFd < 0 || !PutBackFromJournal(calls, dataFd, journal, name)) {
            if (ok) reason = errno;
            ok = false;
            if (dataFd >= 0) calls.Close(dataFd);
            calls.Close(journal);
            break;
        }
        calls.Close(dataFd);
        // The entry may be a link to the journal beside: both go, while it is still held.
        calls.Unlink(name.c_str());
        if (!inFolder && !entry.empty()) calls.Unlink(entry.c_str());
        calls.Close(journal);
        SyncFolderOf(calls, name);
        if (!inFolder) break;
    }
    errno = reason;
    return ok;
}

int RecoverDataFiles(TFileCalls& calls)
{
    const std::string folder = JournalFolder();
    if (folder.empty()) return 0;
    std::vector<std::string> names;
    if (DIR* list = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(list)) {
            const std::string_view name = entry->d_name;
            if (name.size() > Suffix.size() && name.substr(name.size() - Suffix.size()) == Suffix)
                names.emplace_back(name);
        }
        ::closedir(list);
    }
    int recovered = 0;
    for (const std::string& name : names) {
        const std::string entry = folder + "/" + name;
        const int journal = calls.Open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (journal < 0) {
            if (errno == ENOENT) ::unlink(entry.c_str()); // its journal is gone
            continue;
        }
        THeader header;
        const bool readable = calls.Flock(journal, LOCK_EX | LOCK_NB) == 0 && Trusted(calls, journal) &&
                              ReadHeader(calls, journal, header);
        calls.Close(journal);
        // A file that is not there (a folder not mounted yet) keeps its journal for later.
        if (!readable || header.DataPath.empty() || header.DataPath[0] != '/') continue;
        struct stat now {};
        if (calls.Stat(header.DataPath.c_str(), &now) != 0) continue;
        // A file replaced as a whole since has no use for it (nor for the journal it links to).
        if (now.st_dev != header.Device || now.st_ino != header.Inode) {
            struct stat link {};
            if (::lstat(entry.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                char target[4096];
                const ssize_t n = ::readlink(entry.c_str(), target, sizeof target - 1);
                if (n > 0) calls.Unlink(std::string(target, static_cast<std::size_t>(n)).c_str());
            }
            ::unlink(entry.c_str());
            continue;
        }
        if (RecoverDataFile(calls, header.DataPath)) ++recovered;
    }
    return recovered;
}

} // namespace vartoki

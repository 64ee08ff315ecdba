// Line-by-line output of text data files.

#include <vartoki/formats/LineWriter.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/ProgressLine.h>

namespace vartoki {

namespace {

constexpr std::string_view TempPrefix = ".vartoki-";
constexpr std::size_t TempNameRoom = 200; // of the data file's name in the temporary one
constexpr int TempAttempts = 100;
constexpr char NameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* AclName = "system.posix_acl_access";
constexpr std::size_t AclRoom = 4096; // an access ACL of some 500 entries
constexpr const char* GatherFallbackFolder = "/tmp";
constexpr std::size_t CopyChunk = 64 * 1024;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

TLineWriter::TLineWriter(TKSVDisplay& display, const TCodePages& codePages, bool quiet, TFileCalls* calls)
    : display(display), codePages(codePages), quiet(quiet), calls(calls ? calls : &TFileCalls::Default())
{
}

TLineWriter::~TLineWriter()
{
    if (open) Finish(false);
}

void TLineWriter::Fail(const TShortStr& line)
{
    failure = line;
    if (!quiet) display.AddLine(line);
}

void TLineWriter::Fail(TFileAction action, int errorNumber)
{
    Fail(FileErrorLine(codePages, action, name, errorNumber));
}

bool TLineWriter::Create(const TShortStr& fileName)
{
    if (open) Finish(false);
    fd = -1;
    dataFd = -1;
    open = false;
    error = true;
    failure.Clear();
    name = fileName;
    tempPath.clear();
    emptied = false;
    goodSize = 0;
    linesWritten = 0;

    const std::string path(fileName.View());
    if (path.empty() || path.find('\0') != std::string::npos) {
        Fail(TFileAction::Open, path.empty() ? ENOENT : EINVAL);
        return false;
    }
    target = path;

    struct stat info {};
    const bool exists = calls->Stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        Fail(TFileAction::Open, errno);
        return false;
    }
    // A link to nothing is refused: following it would create a file wherever the link points.
    struct stat link {};
    const bool isLink = calls->Lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (!exists && isLink) {
        Fail(DanglingLinkLine(codePages, fileName));
        return false;
    }
    int inPlace = -1;
    if (exists) {
        if (!S_ISREG(info.st_mode)) {
            Fail(NotRegularFileLine(codePages, fileName, info.st_mode & S_IFMT));
            return false;
        }
        // A symbolic link stays: the file it names is replaced.
        if (isLink) {
            if (char* real = ::realpath(path.c_str(), nullptr)) {
                target = real;
                std::free(real);
            }
        }
        // The data file must take writing, as it would without a temporary file.
        inPlace = calls->Open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (inPlace < 0) {
            Fail(TFileAction::Open, errno);
            return false;
        }
        if (calls->Fstat(inPlace, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int reason = errno;
            calls->Close(inPlace);
            if (S_ISREG(info.st_mode) || info.st_mode == 0)
                Fail(TFileAction::Open, reason);
            else
                Fail(NotRegularFileLine(codePages, fileName, info.st_mode & S_IFMT));
            return false;
        }
    }
    // A rename would split a file with further hard links, or take another owner's file.
    const bool replaceable = !exists || (info.st_nlink == 1 && info.st_uid == ::geteuid());
    if (replaceable && CreateTemp(target, exists ? &info : nullptr, exists ? inPlace : -1)) {
        if (inPlace >= 0) calls->Close(inPlace);
    } else if (inPlace >= 0) {
        // The lines gather apart and reach the data file in one copy at the end.
        dataFd = inPlace;
        fd = CreateGathering(target);
        if (fd < 0) {
            fd = inPlace; // nowhere to gather: the data file itself, emptied by the first line
            dataFd = -1;
        }
    } else {
        // The folder takes no new file (missing, or no write access there).
        Fail(TFileAction::Open, errno);
        return false;
    }

    if (!quiet) display.AddLine(TShortStr("Plik: ") + fileName);
    lineCount = 0;
    error = false;
    open = true;
    return true;
}

bool TLineWriter::CreateTemp(const std::string& path, const struct stat* existing, int existingFd)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() > TempNameRoom) base.resize(TempNameRoom);
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof NameChars - 2);
    for (int attempt = 0; attempt < TempAttempts; ++attempt) {
        std::string name = folder + std::string(TempPrefix) + base + "-";
        for (int i = 0; i < 6; ++i)
            name += NameChars[pick(random)];
        // Created as a new file would be; a file it replaces keeps its group, mode and ACL.
        const int handle = calls->Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle >= 0) {
            if (existing && !TakeAttributes(handle, *existing, existingFd)) {
                calls->Close(handle);
                calls->Unlink(name.c_str());
                return false;
            }
            fd = handle;
            tempPath = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// False when the new file cannot be given what the old one had (the old one is then written in place).
bool TLineWriter::TakeAttributes(int handle, const struct stat& existing, int existingFd)
{
    struct stat made {};
    if (calls->Fstat(handle, &made) != 0) return false;
    // The group first: a change of owner may clear the set-id bits that the mode then restores.
    if (made.st_gid != existing.st_gid && calls->Fchown(handle, static_cast<uid_t>(-1), existing.st_gid) != 0)
        return false;
    if (calls->Fchmod(handle, existing.st_mode & 07777) != 0) return false;
    if (existingFd < 0) return true;
    char acl[AclRoom];
    const ssize_t size = calls->Fgetxattr(existingFd, AclName, acl, sizeof acl);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP; // none, or no ACLs here
    return calls->Fsetxattr(handle, AclName, acl, static_cast<std::size_t>(size)) == 0;
}

// An unnamed file beside the data file, or else in the system's temporary folder; -1 when neither.
int TLineWriter::CreateGathering(const std::string& path)
{
    for (const std::string& folder : {FolderOf(path), std::string(GatherFallbackFolder)}) {
        const int handle = calls->Open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (handle >= 0) return handle;
    }
    return -1;
}

// The gathered lines over the data file from its start, then cut to their length.
bool TLineWriter::CopyGathered()
{
    if (calls->Lseek(fd, 0, SEEK_SET) != 0) return false;
    std::string chunk(CopyChunk, '\0');
    off_t copied = 0;
    while (copied < goodSize) {
        const ssize_t got = calls->Read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        const int gatherFd = fd;
        fd = dataFd;
        const bool written = WriteAll(chunk.data(), static_cast<std::size_t>(got));
        fd = gatherFd;
        if (!written) return false;
        copied += got;
    }
    return calls->Ftruncate(dataFd, goodSize) == 0 && calls->Fsync(dataFd) == 0;
}

bool TLineWriter::WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = calls->Write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC; // a regular file that takes no byte is full
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TLineWriter::WriteLine(const TShortStr& line)
{
    if (error || !open) return false;
    char out[TShortStr::MaxLength + 2];
    const std::size_t n = line.Length();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(codePages.FromEcr(line.Byte(i)));
    out[n] = '\r';
    out[n + 1] = '\n';
    if (tempPath.empty() && dataFd < 0 && !emptied) {
        if (calls->Ftruncate(fd, 0) != 0) {
            error = true;
            Fail(TFileAction::Write, errno);
            return false;
        }
        emptied = true;
    }
    if (!WriteAll(out, n + 2)) {
        const int reason = errno;
        error = true;
        // The file ends with the last whole line.
        calls->Ftruncate(fd, goodSize);
        Fail(TFileAction::Write, reason);
        return false;
    }
    goodSize += static_cast<off_t>(n + 2);
    ++linesWritten;
    if (quiet) return true;
    ++lineCount;
    display.AddLine(WriterProgressLine(lineCount, TShortStr(std::string_view(out, n))));
    display.ShowProgress(lineCount, 0);
    return true;
}

bool TLineWriter::Finish(bool complete)
{
    if (fd < 0) return true;
    // After a failed write the data file stays as it was: a part is no reason to lose it.
    const bool keep = (linesWritten > 0 || complete) && !error;
    bool ok = true;
    finishError = 0;
    // The first failed step gives the reason.
    auto failed = [this, &ok] {
        if (ok) finishError = errno;
        ok = false;
    };
    if (dataFd >= 0) {
        if (keep && !CopyGathered()) failed();
        calls->Close(fd);
        if (calls->Close(dataFd) != 0) failed();
    } else if (tempPath.empty()) {
        if (keep && !emptied && calls->Ftruncate(fd, 0) != 0) failed();
        if (calls->Close(fd) != 0) failed();
    } else {
        bool kept = false;
        if (keep) {
            if (calls->Fsync(fd) != 0) failed();
            if (calls->Close(fd) != 0) failed();
            if (ok && calls->Rename(tempPath.c_str(), target.c_str()) == 0) {
                kept = true;
                SyncFolder();
            } else {
                failed();
            }
        } else {
            calls->Close(fd);
        }
        if (!kept) calls->Unlink(tempPath.c_str());
    }
    fd = -1;
    dataFd = -1;
    tempPath.clear();
    return ok;
}

// Makes the rename itself survive a power loss; a folder that cannot be synced changes nothing.
void TLineWriter::SyncFolder()
{
    const int folder = calls->Open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return;
    calls->Fsync(folder);
    calls->Close(folder);
}

bool TLineWriter::Close(bool complete)
{
    if (!open) return !error;
    const bool failedBefore = error;
    if (!Finish(complete)) {
        error = true;
        if (!failedBefore) Fail(TFileAction::Write, finishError);
    }
    if (!quiet) display.AddLine(TShortStr("<KONIEC PLIKU>"));
    open = false;
    return !error;
}

} // namespace vartoki

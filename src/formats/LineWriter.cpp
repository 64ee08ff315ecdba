// Line-by-line output of text data files.

#include <vartoki/formats/LineWriter.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/FileJournal.h>
#include <vartoki/formats/ProgressLine.h>
#include <vartoki/formats/TempFiles.h>

namespace vartoki {

namespace {

constexpr int TempAttempts = 100;
constexpr const char* AclName = "system.posix_acl_access";
constexpr std::size_t AclRoom = 4096; // an access ACL of some 500 entries
constexpr const char* GatherFallbackFolder = "/tmp";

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
    unnamed = false;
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
        // A copy that a killed job cut short is put back first.
        if (!RecoverDataFile(*calls, target)) {
            Fail(TFileAction::Open, errno);
            return false;
        }
        // The data file must take writing, as it would without a temporary file (and reading, for
        // the journal of a copy over it).
        inPlace = calls->Open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (inPlace < 0 && errno == EACCES)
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
    ClearDeadTemps(*calls, FolderOf(target));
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
    // An unnamed file, which no kill can leave behind, named only to be renamed at the end.
    const std::string self = "/proc/self/fd/";
    int handle = calls->Open(FolderOf(path).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (handle < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT)) return false;
    struct stat linkable {};
    if (handle >= 0 && calls->Lstat((self + std::to_string(handle)).c_str(), &linkable) != 0) {
        calls->Close(handle); // no /proc to link it by
        handle = -1;
    }
    if (handle >= 0) {
        if ((existing && !TakeAttributes(handle, *existing, existingFd)) ||
            calls->Flock(handle, LOCK_EX | LOCK_NB) != 0) {
            calls->Close(handle);
            return false;
        }
        fd = handle;
        unnamed = true;
        return true;
    }
    for (int attempt = 0; attempt < TempAttempts; ++attempt) {
        const std::string name = RandomTempName(path);
        // Created as a new file would be; a file it replaces keeps its group, mode and ACL.
        handle = calls->Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle < 0) {
            if (errno != EEXIST) return false;
            continue;
        }
        // A job clearing dead files took it before this one held it: that name is gone.
        if (!HoldTemp(*calls, handle)) {
            calls->Close(handle);
            continue;
        }
        if (existing && !TakeAttributes(handle, *existing, existingFd)) {
            calls->Close(handle);
            calls->Unlink(name.c_str());
            return false;
        }
        fd = handle;
        tempPath = name;
        return true;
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

// The gathered lines over the data file from its start, then cut to their length. The old content
// is kept in a journal first and the blocks of the new one are reserved, so that nothing is cut:
// a failure puts the old content back, and so does the next job or start after a kill.
bool TLineWriter::CopyGathered()
{
    TFileJournal journal(*calls);
    if (!journal.Keep(dataFd, target)) return false;
    if (goodSize > 0 && calls->Fallocate(dataFd, FALLOC_FL_KEEP_SIZE, 0, goodSize) != 0) {
        // A file system without reservations can still take what fits in the file's own blocks.
        if (errno != EOPNOTSUPP || goodSize > journal.OldSize()) {
            const int reason = errno;
            journal.Drop();
            errno = reason;
            return false;
        }
    }
    if (CopyRange(*calls, fd, 0, dataFd, 0, goodSize) && calls->Ftruncate(dataFd, goodSize) == 0 &&
        calls->Fsync(dataFd) == 0 && journal.Drop())
        return true;
    const int reason = errno;
    journal.PutBack(); // else it stays for the next job
    errno = reason;
    return false;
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

bool TLineWriter::FlushPending()
{
    if (pending.empty()) return true;
    if (!WriteAll(pending.data(), pending.size())) {
        const int reason = errno;
        // The file ends with the last whole line.
        calls->Ftruncate(fd, goodSize);
        pending.clear();
        errno = reason;
        return false;
    }
    goodSize += static_cast<off_t>(pending.size());
    pending.clear();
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
    if (InPlace() && !emptied) {
        if (calls->Ftruncate(fd, 0) != 0) {
            error = true;
            Fail(TFileAction::Write, errno);
            return false;
        }
        emptied = true;
    }
    // A file that replaces the data file only at Close is written a buffer at a time: a killed
    // job leaves nothing of it either way. The data file itself takes each line as it comes.
    pending.append(out, n + 2);
    if ((InPlace() || pending.size() >= PendingLimit) && !FlushPending()) {
        error = true;
        Fail(TFileAction::Write, errno);
        return false;
    }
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
    bool keep = (linesWritten > 0 || complete) && !error;
    bool ok = true;
    finishError = 0;
    // The first failed step gives the reason.
    auto failed = [this, &ok] {
        if (ok) finishError = errno;
        ok = false;
    };
    if (keep && !FlushPending()) {
        failed();
        keep = false;
    }
    pending.clear();
    if (dataFd >= 0) {
        const bool copied = keep && CopyGathered();
        if (keep && !copied) failed();
        calls->Close(fd);
        // After a synced copy a failed close changes nothing.
        if (calls->Close(dataFd) != 0 && !copied) failed();
    } else if (InPlace()) {
        if (keep && !emptied && calls->Ftruncate(fd, 0) != 0) failed();
        if (calls->Close(fd) != 0) failed();
    } else {
        bool kept = false;
        if (keep) {
            if (calls->Fsync(fd) != 0) failed();
            // The lock stays with a second descriptor until the rename, so no job takes the file for dead.
            const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (calls->Close(fd) != 0) failed();
            if (ok && unnamed && !LinkTemp(held)) failed();
            if (ok && calls->Rename(tempPath.c_str(), target.c_str()) == 0) {
                kept = true;
                SyncFolder();
            } else if (ok) {
                failed();
            }
            if (held >= 0) ::close(held);
        } else {
            calls->Close(fd);
        }
        if (!kept && !tempPath.empty()) calls->Unlink(tempPath.c_str());
    }
    fd = -1;
    dataFd = -1;
    tempPath.clear();
    unnamed = false;
    return ok;
}

// Names the unnamed file beside the data file for its rename; false with errno.
bool TLineWriter::LinkTemp(int handle)
{
    if (handle < 0) return false;
    const int folder = calls->Open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0) return false;
    bool linked = false;
    for (int attempt = 0; attempt < TempAttempts && !linked; ++attempt) {
        const std::string name = RandomTempName(target);
        if (calls->Linkat(handle, folder, LastPart(name).c_str()) == 0) {
            tempPath = name;
            linked = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
    const int reason = errno;
    calls->Close(folder);
    errno = reason;
    return linked;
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

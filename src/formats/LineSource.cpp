// Chunked reading of text file lines.

#include <vartoki/formats/LineSource.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vartoki {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char CtrlZ = '\x1A';

} // namespace

bool TLineSource::Open(const char* path, TFileCalls& fileCalls, const std::atomic<bool>* stopFlag)
{
    Close();
    calls = &fileCalls;
    stop = stopFlag;
    refusedMode = 0;
    errorNumber = 0;
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int handle = calls->Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (handle < 0) {
        errorNumber = errno;
        return false;
    }
    struct stat info {};
    if (calls->Fstat(handle, &info) != 0) {
        errorNumber = errno;
        calls->Close(handle);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        refusedMode = info.st_mode & S_IFMT;
        calls->Close(handle);
        return false;
    }
    if (!chunk) chunk = std::make_unique<char[]>(ChunkSize);
    fd = handle;
    pos = end = 0;
    eof = failed = stopped = false;
    lineEnd = leUnknown;
    return true;
}

void TLineSource::Close()
{
    if (fd < 0) return;
    calls->Close(fd);
    fd = -1;
}

bool TLineSource::Fill()
{
    if (pos < end) return true;
    if (failed) return false;
    if (eof) return true;
    pos = end = 0;
    if (stop != nullptr && stop->load()) {
        failed = stopped = true;
        return false;
    }
    for (;;) {
        const ssize_t n = calls->Read(fd, chunk.get(), ChunkSize);
        if (n > 0) {
            end = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof = true;
            return true;
        }
        if (errno != EINTR) {
            errorNumber = errno;
            failed = true;
            return false;
        }
    }
}

TLineSource::TResult TLineSource::ReadLine(TShortStr* line)
{
    if (fd < 0) return lsEnd;
    if (!Fill()) return Failure();
    if (pos == end || chunk[pos] == CtrlZ) return lsEnd;
    if (line) line->Clear();
    std::size_t lineBytes = 0; // bytes of the line, also those beyond the cut
    bool lastWasCr = false;    // in a file of LF-ended lines: the line's last byte so far is a CR
    for (;;) {
        const char* begin = chunk.get() + pos;
        const char* stopAt = chunk.get() + end;
        const char* p = begin;
        if (lineEnd == leCr) {
            while (p != stopAt && *p != Cr && *p != CtrlZ)
                ++p;
        } else if (lineEnd == leLf) {
            while (p != stopAt && *p != Lf && *p != CtrlZ)
                ++p;
        } else {
            while (p != stopAt && *p != Cr && *p != Lf && *p != CtrlZ)
                ++p;
        }
        const auto n = static_cast<std::size_t>(p - begin);
        if (line) line->Append(std::string_view(begin, n));
        if (n != 0) lastWasCr = p[-1] == Cr;
        lineBytes += n;
        pos = static_cast<std::size_t>(p - chunk.get());
        if (p == stopAt) {
            if (!Fill()) return Failure();
            if (pos == end) return lsLine; // last line without a line end
            continue;
        }
        if (*p == CtrlZ) return lsLine; // left for the next call, which ends the file
        ++pos;
        if (*p == Lf) {
            // A file of LF-ended lines; a CR before the LF belongs to the line end.
            lineEnd = leLf;
            if (lastWasCr && line && lineBytes <= TShortStr::MaxLength) line->SetLength(line->Length() - 1);
            return lsLine;
        }
        lineEnd = leCr;
        // An LF right after the CR; a failure to look beyond it shows at the next call.
        if (Fill() && pos < end && chunk[pos] == Lf) ++pos;
        return lsLine;
    }
}

} // namespace vartoki

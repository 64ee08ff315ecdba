// Chunked reading of text file lines.

#include "formats/LineSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vartoki {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char CtrlZ = '\x1A';

} // namespace

bool TLineSource::Open(const char* path)
{
    Close();
    int handle;
    do {
        handle = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return false;
    if (!chunk) chunk = std::make_unique<char[]>(ChunkSize);
    fd = handle;
    pos = end = 0;
    eof = failed = false;
    return true;
}

void TLineSource::Close()
{
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

bool TLineSource::Fill()
{
    if (pos < end) return true;
    if (failed) return false;
    if (eof) return true;
    pos = end = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.get(), ChunkSize);
        if (n > 0) {
            end = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof = true;
            return true;
        }
        if (errno != EINTR) {
            failed = true;
            return false;
        }
    }
}

TLineSource::TResult TLineSource::ReadLine(TShortStr* line)
{
    if (fd < 0) return lsEnd;
    if (!Fill()) return lsError;
    if (pos == end || chunk[pos] == CtrlZ) return lsEnd;
    if (line) line->Clear();
    for (;;) {
        const char* begin = chunk.get() + pos;
        const char* stop = chunk.get() + end;
        const char* p = begin;
        while (p != stop && *p != Cr && *p != CtrlZ)
            ++p;
        if (line) line->Append(std::string_view(begin, static_cast<std::size_t>(p - begin)));
        pos = static_cast<std::size_t>(p - chunk.get());
        if (p == stop) {
            if (!Fill()) return lsError;
            if (pos == end) return lsLine; // last line without CR
            continue;
        }
        if (*p == CtrlZ) return lsLine; // left for the next call, which ends the file
        ++pos;                          // the CR; a failure to look beyond it shows at the next call
        if (Fill() && pos < end && chunk[pos] == Lf) ++pos;
        return lsLine;
    }
}

} // namespace vartoki

// Line-by-line output of text data files.

#include "formats/LineWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "formats/ProgressLine.h"

namespace vartoki {

TLineWriter::TLineWriter(TKSVDisplay& display, const TCodePages& codePages, bool quiet)
    : display(display), codePages(codePages), quiet(quiet)
{
}

TLineWriter::~TLineWriter()
{
    if (fd >= 0) ::close(fd);
}

bool TLineWriter::Create(const TShortStr& fileName)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
    open = false;
    error = true;

    const std::string path(fileName.View());
    if (path.find('\0') != std::string::npos) return false;
    int handle;
    do {
        handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return false;
    fd = handle;

    if (!quiet) display.AddLine(TShortStr("Plik: ") + fileName);
    lineCount = 0;
    error = false;
    open = true;
    return true;
}

bool TLineWriter::WriteAll(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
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
    if (!WriteAll(out, n + 2)) {
        error = true;
        return false;
    }
    if (quiet) return true;
    ++lineCount;
    display.AddLine(WriterProgressLine(lineCount, TShortStr(std::string_view(out, n))));
    return true;
}

bool TLineWriter::Close()
{
    if (!open) return !error;
    if (::close(fd) != 0) error = true;
    fd = -1;
    if (!quiet) display.AddLine(TShortStr("<KONIEC PLIKU>"));
    open = false;
    return !error;
}

} // namespace vartoki

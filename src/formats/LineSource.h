#pragma once
// The lines of a text file, read from the descriptor in big chunks.
//
// A line ends at CR, and an LF right after the CR belongs to the line end.
// Ctrl-Z (1A hex) or the physical end ends the file; bytes before it without
// a CR still form a line. A line longer than 255 bytes is cut and the rest
// of it skipped. A read failure is final.

#include <cstddef>
#include <memory>

#include "base/ShortStr.h"

namespace vartoki {

class TLineSource {
  public:
    enum TResult { lsLine, lsEnd, lsError };

    TLineSource() = default;
    ~TLineSource() { Close(); }
    TLineSource(const TLineSource&) = delete;
    TLineSource& operator=(const TLineSource&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return fd >= 0; }

    // The next line into line (nullptr skips it), or the end, or a failure.
    TResult ReadLine(TShortStr* line);

  private:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    // Makes at least one unread byte available unless the file is at its end.
    bool Fill();

    int fd = -1;
    std::unique_ptr<char[]> chunk;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool eof = false;
    bool failed = false;
};

} // namespace vartoki

#pragma once
// The lines of a text file, read from the descriptor in big chunks.
//
// A line ends at CR, and an LF right after the CR belongs to the line end. A
// file whose first line end is an LF without a CR before it is a file of
// LF-ended lines: there a line ends at LF, and a CR right before the LF
// belongs to the line end. Ctrl-Z (1A hex) or the physical end ends the file;
// bytes before it without a line end still form a line. A line longer than
// 255 bytes is cut and the rest of it skipped. A read failure is final.
//
// Only regular files open: a FIFO, device, directory or socket is refused
// without waiting for it. The stop flag, when given, is looked at before every
// chunk; once it is set the file reads as stopped.

#include <atomic>
#include <cstddef>
#include <memory>
#include <sys/types.h>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/FileCalls.h>

namespace vartoki {

class TLineSource {
  public:
    enum TResult { lsLine, lsEnd, lsError, lsStopped };

    TLineSource() = default;
    ~TLineSource() { Close(); }
    TLineSource(const TLineSource&) = delete;
    TLineSource& operator=(const TLineSource&) = delete;

    // False when the file cannot be opened or is no regular file (then
    // RefusedMode gives its type bits).
    bool Open(const char* path, TFileCalls& calls = TFileCalls::Default(),
              const std::atomic<bool>* stop = nullptr);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    // The type bits of a file refused by the last Open for not being regular, else 0.
    mode_t RefusedMode() const { return refusedMode; }
    // The system's error number of the last failed Open or read; 0 for none.
    int ErrorNumber() const { return errorNumber; }

    // The next line into line (nullptr skips it), or the end, or a failure.
    TResult ReadLine(TShortStr* line);

  private:
    static constexpr std::size_t ChunkSize = 64 * 1024;
    enum TLineEnd { leUnknown, leCr, leLf };

    // Makes at least one unread byte available unless the file is at its end.
    bool Fill();
    TResult Failure() const { return stopped ? lsStopped : lsError; }

    TFileCalls* calls = &TFileCalls::Default();
    const std::atomic<bool>* stop = nullptr;
    int fd = -1;
    std::unique_ptr<char[]> chunk;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool eof = false;
    bool failed = false;
    bool stopped = false;
    TLineEnd lineEnd = leUnknown;
    mode_t refusedMode = 0;
    int errorNumber = 0;
};

} // namespace vartoki

#pragma once
// Reads a text data file line by line for a transfer to the register.
//
// Lines end at CR (an LF right after it belongs to the line end), or at LF in
// a file whose first line ends with LF alone (see TLineSource); Ctrl-Z or the
// end of the file ends the file; a last line without a line end counts. A
// line is cut to 255 bytes and the rest of it skipped. Lines are converted to
// the register's codes; blank ones (no byte above 20 hex) are counted and
// shown but never handed on. Progress goes to the display unless quiet.
//
// Only regular files are read: any other is refused with a line that says
// why. The display's stop flag ends the counting pass and every read.

#include <cstdint>
#include <string>

#include <vartoki/base/Display.h>
#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FileCalls.h>
#include <vartoki/formats/LineSource.h>

namespace vartoki {

class TLineReader {
  public:
    // The display and the code pages must outlive the reader.
    TLineReader(TKSVDisplay& display, const TCodePages& codePages, bool quiet = false,
                TFileCalls* calls = nullptr);
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    void SetQuiet(bool value) { quiet = value; }
    // Null selects the plain system calls.
    void SetFileCalls(TFileCalls* value) { calls = value ? value : &TFileCalls::Default(); }

    // Counts the lines, opens the file and fetches the first non-blank line.
    // True with atEnd set when the file has no non-blank line. The reader
    // stays open after a failure of the fetch, so Close shows the end mark.
    bool Open(const TShortStr& fileName, bool& atEnd);
    // The current line, or "xzoikjoidjawodijawodi" while not open.
    const TShortStr& Line() const;
    // Fetches the next non-blank line; true when there is none (end, read
    // error or stop: Error tells the last two from the end).
    bool NextLine();
    // Closes the file if open and shows "<KONIEC PLIKU>".
    void Close();

    bool Error() const { return error; }
    // The operator's stop ended the last Open or fetch.
    bool Stopped() const { return stopped; }
    // The name given to the last Open.
    const TShortStr& FileName() const { return fileName; }
    // The line that says why the last Open or fetch failed, with the file's name and the
    // system's reason (shown unless quiet); empty after success or a stop.
    const TShortStr& FailureLine() const { return failure; }
    bool IsOpen() const { return open; }
    std::int32_t TotalLines() const { return totalLines; }
    std::int32_t LinesRead() const { return linesRead; }

  private:
    enum TFetch { fetchLine, fetchEnd, fetchError };

    TFetch Fetch();
    // Opens the file as the source; shows why a file that is not regular is refused.
    bool OpenSource(const std::string& path);
    // Keeps and shows the line of a failure.
    void Fail(const TShortStr& line);
    void ShowProgress(const TShortStr& line);

    TKSVDisplay& display;
    const TCodePages& codePages;
    bool quiet;
    TFileCalls* calls;
    bool error = false;
    bool stopped = false;
    TShortStr fileName;
    TShortStr failure;
    TLineSource file;
    TShortStr current;
    std::int32_t totalLines = 0;
    std::int32_t linesRead = 0;
    bool open = false;
};

} // namespace vartoki

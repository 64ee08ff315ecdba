#pragma once
// Reads a text data file line by line for a transfer to the register.
//
// Lines end at CR (an LF right after it belongs to the line end); Ctrl-Z or
// the end of the file ends the file; a last line without CR counts. A line
// is cut to 255 bytes and the rest of it skipped. Lines are converted to the
// register's codes; blank ones (no byte above 20 hex) are counted and shown
// but never handed on. Progress goes to the display unless quiet.

#include <cstdint>

#include "base/Display.h"
#include "base/ShortStr.h"
#include "formats/CodePage.h"
#include "formats/LineSource.h"

namespace vartoki {

class TLineReader {
  public:
    // The display and the code pages must outlive the reader.
    TLineReader(TKSVDisplay& display, const TCodePages& codePages, bool quiet = false);
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    void SetQuiet(bool value) { quiet = value; }

    // Counts the lines, opens the file and fetches the first non-blank line.
    // True with atEnd set when the file has no non-blank line. The reader
    // stays open after a failure of the fetch, so Close shows the end mark.
    bool Open(const TShortStr& fileName, bool& atEnd);
    // The current line, or "xzoikjoidjawodijawodi" while not open.
    const TShortStr& Line() const;
    // Fetches the next non-blank line; true when there is none (end or read error).
    bool NextLine();
    // Closes the file if open and shows "<KONIEC PLIKU>".
    void Close();

    bool Error() const { return error; }
    bool IsOpen() const { return open; }
    std::int32_t TotalLines() const { return totalLines; }
    std::int32_t LinesRead() const { return linesRead; }

  private:
    enum TFetch { fetchLine, fetchEnd, fetchError };

    TFetch Fetch();
    void ShowProgress(const TShortStr& line);

    TKSVDisplay& display;
    const TCodePages& codePages;
    bool quiet;
    bool error = false;
    TLineSource file;
    TShortStr current;
    std::int32_t totalLines = 0;
    std::int32_t linesRead = 0;
    bool open = false;
};

} // namespace vartoki

#pragma once
// Writes the lines of a text data file received from the register.
//
// Each line is converted from the register's codes and ends with CR LF. It
// reaches the file before WriteLine returns, so a failed write is reported
// by the WriteLine that caused it. Progress goes to the display unless quiet.

#include <cstdint>

#include "base/Display.h"
#include "base/ShortStr.h"
#include "formats/CodePage.h"

namespace vartoki {

class TLineWriter {
  public:
    // The display and the code pages must outlive the writer.
    TLineWriter(TKSVDisplay& display, const TCodePages& codePages, bool quiet = false);
    ~TLineWriter(); // closes an open file without showing anything
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    void SetQuiet(bool value) { quiet = value; }

    // Creates (or empties) the file and shows "Plik: " and its name.
    bool Create(const TShortStr& fileName);
    // False when not open, after an earlier failure, or when the write fails.
    bool WriteLine(const TShortStr& line);
    // Closes the file if open and shows "<KONIEC PLIKU>"; a failed close
    // sets the error flag. Returns false when the error flag is set.
    bool Close();

    bool Error() const { return error; }
    bool IsOpen() const { return open; }
    std::int32_t LineCount() const { return lineCount; }

  private:
    bool WriteAll(const char* data, std::size_t size);

    TKSVDisplay& display;
    const TCodePages& codePages;
    bool quiet;
    bool error = false;
    int fd = -1;
    std::int32_t lineCount = 0;
    bool open = false;
};

} // namespace vartoki

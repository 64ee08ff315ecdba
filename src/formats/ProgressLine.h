#pragma once
// Display lines of the text data files' progress.

#include <cstdint>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

// A line longer than 72 bytes cut to 67 and " ..." appended.
TShortStr ShortenForDisplay(const TShortStr& line);
// "%6.1f%% %s": lines read of total lines in percent, always with a ".",
// never above 100.0 (also when the file grew or had no lines at first).
TShortStr ReaderProgressLine(std::int32_t linesRead, std::int32_t totalLines, const TShortStr& line);
// "%7d %s": the line number and the line.
TShortStr WriterProgressLine(std::int32_t lineNumber, const TShortStr& line);

} // namespace vartoki

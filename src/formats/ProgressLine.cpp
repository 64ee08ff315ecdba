// Progress lines of the line reader and writer.

#include <vartoki/formats/ProgressLine.h>

#include <cstdio>

namespace vartoki {

namespace {

constexpr std::size_t DisplayLimit = 72;
constexpr std::size_t DisplayCut = 67;

} // namespace

TShortStr ShortenForDisplay(const TShortStr& line)
{
    if (line.Length() <= DisplayLimit) return line;
    TShortStr copy(line.View().substr(0, DisplayCut));
    copy.Append(" ...");
    return copy;
}

TShortStr ReaderProgressLine(std::int32_t linesRead, std::int32_t totalLines, const TShortStr& line)
{
    // Tenths of a percent, rounded half up; integer arithmetic keeps the
    // locale's decimal separator out.
    long long tenths = 1000;
    if (totalLines > 0 && linesRead >= 0 && linesRead < totalLines)
        tenths = (2000LL * linesRead + totalLines) / (2LL * totalLines);
    char text[32];
    std::snprintf(text, sizeof text, "%4lld.%lld%% ", tenths / 10, tenths % 10);
    TShortStr result(text);
    result += ShortenForDisplay(line);
    return result;
}

TShortStr WriterProgressLine(std::int32_t lineNumber, const TShortStr& line)
{
    char text[32];
    std::snprintf(text, sizeof text, "%7d ", static_cast<int>(lineNumber));
    TShortStr result(text);
    result += ShortenForDisplay(line);
    return result;
}

} // namespace vartoki

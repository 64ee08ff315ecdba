/*
 * Turns serial-line events into text lines and writes them to a file as they happen. Each event
 * method takes the elapsed time, passes it to a static formatter and hands the text to Write. The
 * formatters touch no object state, so they work without an open file. The first event fixes the
 * zero point for all later times.
 */
#include <vartoki/base/TraceFile.h>

#include <cerrno>

namespace vartoki {

namespace {

constexpr char HexDigit[] = "0123456789ABCDEF";

std::string Stamp(std::uint32_t elapsedMs)
{
    char text[32];
    std::snprintf(text, sizeof text, "%5u.%03u", static_cast<unsigned>(elapsedMs / 1000),
                  static_cast<unsigned>(elapsedMs % 1000));
    return text;
}

} // namespace

TTraceFile::TTraceFile(const std::string& path, IClock& clock) : clock(clock)
{
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) error = errno;
}

TTraceFile::~TTraceFile()
{
    if (file != nullptr) std::fclose(file);
}

// The subtraction is unsigned so that it survives a wrap of the tick count: a start of -1 and a
// current count of 4 give 5 ms.
std::uint32_t TTraceFile::Elapsed()
{
    if (!started) {
        start = clock.TickCount();
        started = true;
    }
    return static_cast<std::uint32_t>(clock.TickCount()) - static_cast<std::uint32_t>(start);
}

void TTraceFile::Write(const std::string& text)
{
    // After a failed open the trace goes on silently; callers need not test IsOpen before each
    // event.
    if (file == nullptr) return;
    std::fputs(text.c_str(), file);
    // Flushing after each event hands its lines to the system at once, so they outlast a crash of
    // the program.
    std::fflush(file);
}

std::string TTraceFile::FormatBytes(std::uint32_t elapsedMs, std::string_view direction,
                                    std::string_view bytes)
{
    std::string out;
    std::string stamp = Stamp(elapsedMs);
    // An empty run still yields one line, with blank hex and nothing between the bars; 17 bytes
    // yield two lines.
    for (std::size_t pos = 0; pos < bytes.size() || (pos == 0 && bytes.empty()); pos += BytesPerLine) {
        std::string_view chunk = bytes.substr(pos, BytesPerLine);
        std::string hex;
        std::string printable;
        for (char c : chunk) {
            auto b = static_cast<std::uint8_t>(c);
            hex += ' ';
            hex += HexDigit[b >> 4];
            hex += HexDigit[b & 0x0F];
            printable += b >= 0x20 && b < 0x7F ? c : '.';
        }
        // Pads a short chunk to 48 columns so that the bars line up.
        hex.resize(3 * BytesPerLine, ' ');
        out += stamp;
        out += ' ';
        out += direction;
        out += hex;
        out += "  |";
        out += printable;
        out += "|\n";
        if (bytes.empty()) break;
    }
    return out;
}

std::string TTraceFile::FormatLine(std::uint32_t elapsedMs, std::string_view line, bool on)
{
    return Stamp(elapsedMs) + ' ' + std::string(line) + (on ? " on\n" : " off\n");
}

std::string TTraceFile::FormatNote(std::uint32_t elapsedMs, std::string_view text)
{
    return Stamp(elapsedMs) + " -- " + std::string(text) + '\n';
}

void TTraceFile::Sent(std::string_view bytes)
{
    Write(FormatBytes(Elapsed(), "TX", bytes));
}

void TTraceFile::Received(std::string_view bytes)
{
    Write(FormatBytes(Elapsed(), "RX", bytes));
}

void TTraceFile::Line(std::string_view line, bool on)
{
    Write(FormatLine(Elapsed(), line, on));
}

void TTraceFile::Note(std::string_view text)
{
    Write(FormatNote(Elapsed(), text));
}

} // namespace vartoki

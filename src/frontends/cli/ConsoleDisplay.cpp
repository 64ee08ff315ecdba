/*
 * Lines and titles both pass through Write, which differs only in the prefix.
 */
#include "frontends/cli/ConsoleDisplay.h"

#include <string>

#include <vartoki/formats/CodePage.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

void TConsoleDisplay::AddLine(const TShortStr& text)
{
    Write("", text);
}

void TConsoleDisplay::SetTitle(const TShortStr& text)
{
    Write("== ", text);
}

void TConsoleDisplay::Write(std::string_view prefix, const TShortStr& text)
{
    std::uint8_t page = job ? job->CodePages.Selected() : static_cast<std::uint8_t>(cpLatin2);
    std::string line(prefix);
    line += ToUtf8(text.View(), page);
    line += '\n';
    // The line is complete before the lock is taken, so calls from several threads cannot mix
    // their text; the flush shows it at once.
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

} // namespace vartoki

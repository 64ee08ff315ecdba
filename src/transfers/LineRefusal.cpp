/*
 * Reports a data file line that cannot be sent, as a message for the user and as an error code
 * with the line number. RefuseField works out the field and column, then passes its text to
 * RefuseLine. Both take the line from the reader, so they must be called before it moves on.
 */
#include <vartoki/transfers/LineRefusal.h>

#include <algorithm>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/LineReader.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

void RefuseLine(TJobContext& job, const TLineReader& reader, std::uint16_t code, std::string_view why)
{
    const std::int32_t lineNumber = reader.LinesRead();
    // The file name is shown as given; only the program's own texts are converted.
    TShortStr line = job.FromLatin2Chars("Plik ");
    line += reader.FileName();
    TShortStr tail(", linia ");
    tail += IntToDecStr(lineNumber, -1);
    tail += ": ";
    tail += why;
    line += job.FromLatin2Chars(tail);
    if (!job.QuietMode) job.DisplayLine(line);
    job.Errors().NoteDetail(line);
    job.Errors().SetLineError(code, lineNumber);
}

void RefuseField(TJobContext& job, const TLineReader& reader, std::string_view rest)
{
    const std::string_view line = reader.Line().View();
    // With a line of 20 characters and a rest of 10, column is 10; two commas before it make this
    // field 3, shown as column 11.
    const std::size_t column = line.size() - std::min(rest.size(), line.size());
    const auto field = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(column), ',') + 1;
    TShortStr why("nieprawid\x88owe pole ");
    why += IntToDecStr(static_cast<std::int32_t>(field), -1);
    why += " (kolumna ";
    why += IntToDecStr(static_cast<std::int32_t>(column + 1), -1);
    why += ')';
    RefuseLine(job, reader, ErrInputData, why.View());
}

} // namespace vartoki

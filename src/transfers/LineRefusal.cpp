#include "transfers/LineRefusal.h"

#include "formats/LineReader.h"
#include "formats/Numbers.h"
#include "jobstate/JobContext.h"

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
    job.ErrorState.NoteDetail(line);
    job.ErrorState.SetLineError(code, lineNumber);
}

} // namespace vartoki

/*
 * Turns the /F parameter into a path and gives the operations one way to open, close and fail the
 * data file. CheckDataFileName validates /F and yields the path, OpenDataFile creates the writer's
 * file there, and CloseDataFile ends it. Failures are recorded through FailDataFile, which pairs a
 * result code with the line that explains it. SlashInNameLine only builds a warning text and
 * leaves the job unchanged.
 */
#include <vartoki/operations/DataFileName.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/LineWriter.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Param.h>

namespace vartoki {

namespace {

// Every letter some part of the module reads.
constexpr std::string_view KnownLetters = "XPIBEQLlVDKHYWU*?TFMARNrCJGSdZop82";

// CP852 texts of the warning.
constexpr std::string_view SlashHead = "Uwaga: \"/\" ko\xE4"
                                       "czy warto\x98\x86 /F - \"";
constexpr std::string_view SlashMiddle = "\" wzi\xA9to za parametr /";
constexpr std::string_view SlashTail = "; katalogi oddziela \"\\\": /F";

} // namespace

TShortStr SlashInNameLine(const TJobContext& job, const TParam& params)
{
    // The cast keeps a character above 127 from becoming a negative table index.
    auto index = [](char letter) { return static_cast<std::uint8_t>(letter); };
    const std::string& text = params.Text;
    const std::int32_t start = params.ValueStart[index('F')];
    // ValueStart counts from 1, so 0 is free to mean that /F is absent.
    if (start == 0) return TShortStr();
    // Defaults are appended to the text: an item's value ends where its length says, when
    // the item is its letter's last one; else at the next slash.
    auto valueEnd = [&](std::size_t slash) {
        const char letter = text[slash + 1];
        // The value begins two characters after the slash, which is slash + 3 when counted from 1.
        // In "/Fdir/a.txt" the second slash is at 5, so a match needs ValueStart of "a" to be 8;
        // with length 4 the end is 5 + 2 + 4 = 11.
        if (params.ValueStart[index(letter)] == static_cast<std::int32_t>(slash + 3))
            return slash + 2 + static_cast<std::size_t>(params.ValueLen[index(letter)]);
        return std::min(text.find('/', slash + 2), text.size());
    };
    auto unknownAt = [&](std::size_t at) {
        return at < text.size() && text[at] == '/' && at + 1 < text.size() &&
               KnownLetters.find(text[at + 1]) == std::string_view::npos;
    };
    std::size_t at = static_cast<std::size_t>(start - 1 + params.ValueLen[index('F')]);
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (!unknownAt(at)) return TShortStr();
    const char letter = text[at + 1];
    const std::string item = text.substr(at, valueEnd(at) - at);
    // The whole name as the host meant it: /F's value and the items of unknown letters after it.
    std::string meant = text.substr(static_cast<std::size_t>(start - 1),
                                    static_cast<std::size_t>(params.ValueLen[index('F')]));
    // Each pass turns one cut-off piece back into a directory step: "dir" and the item "/a.txt"
    // give "dir\a.txt". The end lies at least two characters past the slash, so the loop always
    // advances.
    while (unknownAt(at)) {
        const std::size_t end = valueEnd(at);
        meant += '\\';
        meant += text.substr(at + 1, end - at - 1);
        at = end;
    }

    TShortStr line = job.FromLatin2Chars(TShortStr(SlashHead));
    line += item;
    TShortStr middle(SlashMiddle);
    middle += letter;
    middle += SlashTail;
    line += job.FromLatin2Chars(middle);
    line += meant;
    return line;
}

bool CheckDataFileName(TJobContext& job, const TParam& params, TShortStr& path)
{
    // Cleared first, so path is empty after every refusal.
    path.Clear();
    if (!job.QuietMode) {
        // The warning does not stop the job; the name as cut at the slash is still used.
        const TShortStr warning = SlashInNameLine(job, params);
        if (!warning.Empty()) job.DisplayLine(warning);
    }
    if (!params.IsSet('F')) return job.Errors().Refuse(ErrNoFileName);
    if (params.IsEmpty('F')) return job.Errors().Refuse(ErrBadFileName);
    const TShortStr name = params.GetValue('F');
    if (HasDriveLetter(name)) {
        const TShortStr why = DriveLetterLine(job.CodePages, name);
        if (!job.QuietMode) job.DisplayLine(why);
        FailDataFile(job, ErrFileOpen, why);
        return false;
    }
    path = HostFileName(name);
    return true;
}

void FailDataFile(TJobContext& job, std::uint16_t code, const TShortStr& failureLine)
{
    job.Errors().NoteDetail(failureLine);
    job.Errors().SetError(code, false);
}

bool OpenDataFile(TJobContext& job, TLineWriter& writer, const TShortStr& path)
{
    writer.SetQuiet(job.QuietMode);
    writer.SetFileCalls(job.FileCalls);
    if (writer.Create(path)) return true;
    FailDataFile(job, ErrFileOpen, writer.FailureLine());
    return false;
}

void CloseDataFile(TJobContext& job, TLineWriter& writer, bool complete)
{
    // Read before Close, so that an earlier failure, which the caller reports, is not recorded a
    // second time here.
    const bool failedBefore = writer.Error();
    if (!writer.Close(complete) && !failedBefore) FailDataFile(job, ErrFileWrite, writer.FailureLine());
}

} // namespace vartoki

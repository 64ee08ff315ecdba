/*
 * Collects the name=value lines of one operation at a time and, when the operation ends, writes
 * them to the log file under its number. OpenLog restarts the numbering, BeginOperation must come
 * before the results are added, and both BeginOperation and CloseLog end an operation still marked
 * open. The file is opened and closed for each record. File failures go to the job's display and
 * are not returned to the caller.
 */
#include <vartoki/jobstate/RunLog.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

// CP852 texts of the file failures.
constexpr std::string_view CannotOpenText = "Nie mog\xA9 otworzy\x86 pliku log\xA2w (";
constexpr std::string_view CannotOpenTail = ") do zapisu !";
// The literal is split because the d would otherwise be read as one more digit of the hex escape.
constexpr std::string_view WriteFailedText = "B\x88\xA5"
                                             "d zapisu do pliku log\xA2w (";
constexpr std::string_view WriteFailedTail = ") !";
constexpr std::string_view LineEnd = "\r\n";

// Writes all bytes, retrying after interruptions and short writes.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Zero bytes written counts as a failure, since retrying could loop forever on the same
        // bytes.
        if (n == 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

TRunLog::TRunLog(TJobContext& job) : LogFileName(TShortStr(ProgramName) + ".log"), job(job) {}

void TRunLog::OpenLog()
{
    OpCount = 0;
    OpOpen = false;
}

void TRunLog::BeginOperation()
{
    if (OpOpen) EndOperation();
    ++OpCount;
    // Items of the previous operation go only now, after EndOperation has had its chance to write
    // them.
    ResultItems.Clear();
    OpOpen = true;
}

void TRunLog::AddResult(const TShortStr& name, std::int32_t value)
{
    // Each item becomes one line, so a name Blocks with value 12 gives "Blocks=12" and CR LF.
    ResultItems += name;
    ResultItems += '=';
    ResultItems += IntToDecStr(value, -1);
    ResultItems += LineEnd;
}

void TRunLog::EndOperation()
{
    if (!OpOpen) return;
    // Copied before any file work, so the items can be read even when no file is written or it
    // fails.
    ResultText = ResultItems;
    if (LogFileName.Empty()) return;

    // A name with a drive letter is never tried as a host path; it is reported like a file that
    // cannot be opened.
    if (HasDriveLetter(LogFileName)) {
        job.DisplayLine(DriveLetterLine(job.CodePages, LogFileName));
        ShowFailure(CannotOpenText, CannotOpenTail);
        return;
    }
    // Operation 1 empties the file, operations 2 and up append, so the file holds the records
    // since the last OpenLog.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (OpCount == 1 ? O_TRUNC : O_APPEND);
    // Through the job's file calls, which may place relative names in a folder of their own.
    TFileCalls& calls = job.FileCalls ? *job.FileCalls : TFileCalls::Default();
    int fd = calls.Open(HostFileName(LogFileName).Str().c_str(), flags, 0666);
    if (fd < 0) {
        ShowFailure(CannotOpenText, CannotOpenTail);
        return;
    }
    std::string record;
    // A record is "[1]" on its own line, the items, then a blank line.
    record += job.FromLatin2Chars(TShortStr("[") + IntToDecStr(OpCount, -1) + "]").View();
    record += LineEnd;
    record += job.FromLatin2Chars(ResultItems).View();
    record += LineEnd;
    if (!WriteAll(fd, record)) ShowFailure(WriteFailedText, WriteFailedTail);
    calls.Close(fd);
    OpOpen = false;
}

void TRunLog::CloseLog()
{
    if (OpOpen) EndOperation();
}

// The file name is shown as given; only the program's own texts are converted.
void TRunLog::ShowFailure(std::string_view text, std::string_view tail)
{
    TShortStr line = job.FromLatin2Chars(TShortStr(text));
    line += LogFileName;
    line += job.FromLatin2Chars(TShortStr(tail));
    job.DisplayLine(line);
}

} // namespace vartoki

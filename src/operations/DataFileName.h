#pragma once
// The data file named by /F, as every operation that reads or writes one takes it.

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TJobContext;
class TLineWriter;
class TParam;

// /F must be given (0x1203) and not be empty (0x1303); a name with a drive
// letter is refused with 0x1100 and a line that says why. path: the name with
// "\" as the directory separator turned into "/".
// Also warns (unless quiet) when a "/" in the name cut it short (see SlashInNameLine).
bool CheckDataFileName(TJobContext& job, const TParam& params, TShortStr& path);

// A "/" ends a value, so /Fdir/a.txt names the file "dir" and gives the letter a the
// value ".txt". When the item right after /F has a letter the module does not read,
// the line that warns of it: the item taken as a letter and the name written with "".
// Empty otherwise.
TShortStr SlashInNameLine(const TJobContext& job, const TParam& params);

// Sets code (status check off) for a data file that failed, with the reader's or
// writer's failure line (shown already) as the line that explains it.
void FailDataFile(TJobContext& job, std::uint16_t code, const TShortStr& failureLine);

// Creates the data file at path for the writer, quiet as the job is and
// through the job's file calls; on failure 0x1100 with the writer's line.
bool OpenDataFile(TJobContext& job, TLineWriter& writer, const TShortStr& path);

// Closes the writer (complete: the register's data are whole). When this close
// is what fails (sync, close or rename), sets 0x1102 "Błąd zapisu"; a failure
// the writer had before is its caller's to report.
void CloseDataFile(TJobContext& job, TLineWriter& writer, bool complete);

} // namespace vartoki

#pragma once
// The data file named by /F, as every operation that reads or writes one takes it.

#include "base/ShortStr.h"

namespace vartoki {

class TJobContext;
class TLineWriter;
class TParam;

// /F must be given (0x1203) and not be empty (0x1303); a name with a drive
// letter is refused with 0x1100 and a line that says why. path: the name with
// "\" as the directory separator turned into "/".
bool CheckDataFileName(TJobContext& job, const TParam& params, TShortStr& path);

// Closes the writer (complete: the register's data are whole). When this close
// is what fails (sync, close or rename), sets 0x1102 "Błąd zapisu"; a failure
// the writer had before is its caller's to report.
void CloseDataFile(TJobContext& job, TLineWriter& writer, bool complete);

} // namespace vartoki

#pragma once
// The names of the files a job keeps beside a data file, and the clearing of
// those whose job is gone.
//
// ".vartoki-NAME-XXXXXX" is a temporary file while a job writes: the job holds
// an exclusive flock on it from its creation to its rename, so one that nobody
// holds belongs to a job that was killed. ".vartoki-NAME.journal" keeps the
// former content of a file being copied over in place (TFileJournal).

#include <string>
#include <string_view>

#include <vartoki/formats/FileCalls.h>

namespace vartoki {

// The folder of a path as the calls take it: "." without a "/".
std::string FolderOf(const std::string& path);
// The folder of path with its "/" ("" without one), and its last part.
std::string FolderPrefix(const std::string& path);
std::string LastPart(const std::string& path);

// ".vartoki-" and the data file's last part (cut to 200 bytes), beside it.
std::string TempStem(const std::string& path);
// The stem, "-" and six random letters or digits.
std::string RandomTempName(const std::string& path);
// A name of the form ".vartoki-NAME-XXXXXX".
bool IsTempName(std::string_view name);

// Takes the temporary file fd as a live job's: an exclusive flock, and the name still
// its own (a job that clears dead ones may have taken it between the two).
bool HoldTemp(TFileCalls& calls, int fd);

// Removes the temporary files in the folder that no live job holds; returns how many.
int ClearDeadTemps(TFileCalls& calls, const std::string& folder);

} // namespace vartoki

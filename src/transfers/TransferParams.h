#pragma once
// The parameters both directions of a data transfer read the same way: the
// command number /M, the file number /T, the data file /F and, for the table
// files, the selection /A. The data file /F is checked by CheckDataFileName
// (operations/DataFileName.h).

#include <cstdint>

#include <vartoki/formats/GroupSizes.h>
#include <vartoki/formats/RecordLayout.h>

namespace vartoki {

class TJobContext;
class TParam;

// /M as a hexadecimal number (lower-case digits too), low byte; 0 without /M.
std::uint8_t CommandNumberOf(const TParam& params);
// /T as a hexadecimal number (lower-case digits too), low byte; without /T sets 0x1202 and gives false.
bool FileNumberOf(TJobContext& job, const TParam& params, std::uint8_t& fileNumber);
// The value of /T with its lower-case hexadecimal digits in upper case, as the factories compare it.
TShortStr FileNumberText(const TParam& params);
// /A must be given (0x1204) and compile against the file's catalogue layout (0x1304).
bool CompileSelection(TJobContext& job, const TParam& params, std::uint8_t fileNumber, TRecordLayout& layout,
                      std::uint8_t& blockDigits, TGroupSizes& groupSizes);

} // namespace vartoki

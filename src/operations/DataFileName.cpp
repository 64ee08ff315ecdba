#include "operations/DataFileName.h"

#include "formats/DataFileName.h"
#include "formats/LineWriter.h"
#include "jobstate/JobContext.h"
#include "jobstate/Param.h"

namespace vartoki {

namespace {

constexpr std::uint16_t ErrFileOpen = 0x1100;
constexpr std::uint16_t ErrFileWrite = 0x1102;
constexpr std::uint16_t ErrNoFileName = 0x1203;
constexpr std::uint16_t ErrBadFileName = 0x1303;

} // namespace

bool CheckDataFileName(TJobContext& job, const TParam& params, TShortStr& path)
{
    path.Clear();
    if (!params.IsSet('F')) {
        job.ErrorState.SetError(ErrNoFileName, false);
        return false;
    }
    if (params.IsEmpty('F')) {
        job.ErrorState.SetError(ErrBadFileName, false);
        return false;
    }
    const TShortStr name = params.GetValue('F');
    if (HasDriveLetter(name)) {
        if (!job.QuietMode) job.DisplayLine(DriveLetterLine(job.CodePages, name));
        job.ErrorState.SetError(ErrFileOpen, false);
        return false;
    }
    path = HostFileName(name);
    return true;
}

void CloseDataFile(TJobContext& job, TLineWriter& writer, bool complete)
{
    const bool failedBefore = writer.Error();
    if (!writer.Close(complete) && !failedBefore) job.ErrorState.SetError(ErrFileWrite, false);
}

} // namespace vartoki

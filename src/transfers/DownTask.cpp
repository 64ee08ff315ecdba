#include "transfers/DownTask.h"

#include "formats/Numbers.h"
#include "jobstate/JobContext.h"
#include "operations/DataFileName.h"
#include "transfers/TransferCodes.h"
#include "transfers/TransferParams.h"

namespace vartoki {

TDownTask::TDownTask(TJobContext& job, TLink& link)
    : TTask(job, link), reader(job.Display, job.CodePages, job.QuietMode)
{
}

bool TDownTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    commandNumber = CommandNumberOf(params);
    command = TShortStr("/10-") + IntToHexStr(commandNumber, 2) + "/";
    TShortStr path;
    if (!FileNumberOf(job, params, fileNumber) || !CheckDataFileName(job, params, path)) return false;
    bool atEnd = true;
    reader.SetQuiet(job.QuietMode);
    reader.SetFileCalls(job.FileCalls);
    if (!reader.Open(path, atEnd)) {
        if (reader.Stopped())
            job.ErrorState.SetError(ErrAborted, false);
        else
            FailDataFile(job, ErrFileOpen, reader.FailureLine());
        return false;
    }
    if (atEnd) {
        job.ErrorState.SetError(ErrFileEmpty, false);
        return false;
    }
    return true;
}

void TDownTask::Done()
{
    TTask::Done();
    reader.Close();
}

} // namespace vartoki

/*
 * Prepares what the sending tasks share: the command text, the file number and a reader standing
 * on the first line of the data file. Derived tasks call Init before their own preparation and can
 * use reader.Line() at once, because an empty file is refused here. Done closes the reader again.
 */
#include <vartoki/transfers/DownTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/DataFileName.h>
#include <vartoki/transfers/TransferParams.h>

namespace vartoki {

TDownTask::TDownTask(TJobContext& job, TLink& link)
    : TTask(job, link), reader(job.Display, job.CodePages, job.QuietMode)
{
}

bool TDownTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    commandNumber = CommandNumberOf(params);
    // Command number 2 gives "/10-02/".
    command = TShortStr("/10-") + IntToHexStr(commandNumber, 2) + "/";
    TShortStr path;
    if (!FileNumberOf(job, params, fileNumber) || !CheckDataFileName(job, params, path)) return false;
    bool atEnd = true;
    reader.SetQuiet(job.QuietMode);
    reader.SetFileCalls(job.FileCalls);
    if (!reader.Open(path, atEnd)) {
        // A stop during opening is reported as an abort, not as a file that cannot be opened.
        if (reader.Stopped())
            job.Errors().SetError(ErrAborted, false);
        else
            FailDataFile(job, ErrFileOpen, reader.FailureLine());
        return false;
    }
    if (atEnd) return job.Errors().Refuse(ErrFileEmpty);
    return true;
}

void TDownTask::Done()
{
    TTask::Done();
    reader.Close();
}

} // namespace vartoki

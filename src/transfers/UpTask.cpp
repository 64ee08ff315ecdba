#include "transfers/UpTask.h"

#include "formats/Numbers.h"
#include "jobstate/JobContext.h"
#include "operations/DataFileName.h"
#include "transfers/TransferCodes.h"
#include "transfers/TransferParams.h"

namespace vartoki {

TUpTask::TUpTask(TJobContext& job, TLink& link)
    : TTask(job, link), writer(job.Display, job.CodePages, job.QuietMode)
{
}

bool TUpTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    commandNumber = CommandNumberOf(params);
    if (!FileNumberOf(job, params, fileNumber)) return false;
    command = TShortStr("/20-") + IntToHexStr(commandNumber, 2) + "/" + IntToHexStr(fileNumber, 2) + "/";
    TShortStr path;
    if (!CheckDataFileName(job, params, path)) return false;
    writer.SetQuiet(job.QuietMode);
    writer.SetFileCalls(job.FileCalls);
    if (!writer.Create(path)) {
        FailDataFile(job, ErrFileOpen, writer.FailureLine());
        return false;
    }
    return true;
}

void TUpTask::Done()
{
    TTask::Done();
    CloseDataFile(job, writer, state == tsSucceeded);
}

void TUpTask::NextBlock(bool& last, TShortStr& block)
{
    message.BeginMessage();
    message.AddText(command);
    block = message.EndMessage();
    last = true;
    message.ResetSeq();
}

} // namespace vartoki

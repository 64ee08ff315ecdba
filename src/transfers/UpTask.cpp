/*
 * Prepares a read for the derived tasks and sends its single request. Init starts the command and
 * opens the data file, derived classes may append to the command, and NextBlock wraps it into a
 * message. Done closes the file according to the final state.
 */
#include <vartoki/transfers/UpTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/DataFileName.h>
#include <vartoki/transfers/TransferParams.h>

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
    // Command 5 for file 92 gives "/20-05/92/".
    command = TShortStr("/20-") + IntToHexStr(commandNumber, 2) + "/" + IntToHexStr(fileNumber, 2) + "/";
    TShortStr path;
    // The file is opened last, so a bad /T or /F does not create one.
    if (!CheckDataFileName(job, params, path)) return false;
    if (!OpenDataFile(job, writer, path)) return false;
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
    // The replies are counted from the start again after the request.
    message.ResetSeq();
}

} // namespace vartoki

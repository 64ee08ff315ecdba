#include "transfers/UpTask.h"

#include "formats/Numbers.h"
#include "jobcontrol/state/JobContext.h"
#include "transfers/TransferCodes.h"

namespace vartoki {

TUpTask::TUpTask(TJobContext& job, TLink& link) : TTask(job, link), writer(job.Display, job.CodePages, job.QuietMode) {}

bool TUpTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    commandNumber = params.IsSet('M') ? static_cast<std::uint8_t>(HexStrToInt(params.GetValue('M'))) : 0;
    if (!params.IsSet('T')) {
        job.ErrorState.SetError(ErrNoFileNumber, false);
        return false;
    }
    fileNumber = static_cast<std::uint8_t>(HexStrToInt(params.GetValue('T')));
    command = TShortStr("/20-") + IntToHexStr(commandNumber, 2) + "/" + IntToHexStr(fileNumber, 2) + "/";
    if (!params.IsSet('F')) {
        job.ErrorState.SetError(ErrNoFileName, false);
        return false;
    }
    if (params.IsEmpty('F')) {
        job.ErrorState.SetError(ErrBadFileName, false);
        return false;
    }
    writer.SetQuiet(job.QuietMode);
    if (!writer.Create(params.GetValue('F'))) {
        job.ErrorState.SetError(ErrFileOpen, false);
        return false;
    }
    return true;
}

void TUpTask::Done()
{
    TTask::Done();
    writer.Close();
}

void TUpTask::NextBlock(bool& last, TShortStr& block)
{
    message.BeginMessage();
    message.AddText(command);
    block = message.EndMessage();
    last = true;
    message.ResetSeq();
}

}  // namespace vartoki

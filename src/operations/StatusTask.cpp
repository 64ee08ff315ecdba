#include <vartoki/operations/StatusTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/operations/Operations.h>
#include <vartoki/protocol/ProtocolMachine.h>

namespace vartoki {

TShortStr TStatusTask::RequestText() const
{
    bool afterReport =
        job.ModelIndex == 7 && !job.ErrorState.HasError() && param != nullptr && param->IsSet('J');
    return afterReport ? TShortStr("/99-01/") : TShortStr("/99-00/");
}

void TStatusTask::NextBlock(bool& last, TShortStr& block)
{
    SingleMessage(RequestText(), last, block);
}

bool TStatusTask::TakeBlock(TByteBuffer& rx)
{
    if (!message.CheckMessage(rx)) return false;
    auto status = static_cast<std::uint16_t>(HexStrToInt(rx.CopyStr(0, 4)));
    if (status != 0) {
        job.Errors().SetError(status, false);
        return true;
    }
    // A refusal, a read cut short or a fiscal memory read that ended before its last
    // packet stays: a clean register does not make the missing data any less missing.
    const std::uint16_t code = job.ErrorState.Code;
    if (code != ErrRegisterRefused && code != ErrUnexpectedEnd && code != ErrFiscalIncomplete)
        job.Errors().Reset();
    return true;
}

std::unique_ptr<TTask> MakeStatusTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TStatusTask>(job, link);
}

} // namespace vartoki

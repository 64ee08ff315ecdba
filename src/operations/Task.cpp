/*
 * Keeps the state an operation moves through: Init leaves it failed, Select marks it running, and
 * Finish settles it. A task refused by Init or never selected therefore reads as failed.
 */
#include <vartoki/operations/Task.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

constexpr std::int32_t RegisterNumberLimit = 1000000;

} // namespace

bool TTask::Init(std::int32_t addr, TParam& params)
{
    state = tsFailed;
    address = addr;
    param = &params;
    if (addr < 0 || addr >= RegisterNumberLimit) return job.Errors().Refuse(ErrBadRegisterNumber);
    return true;
}

void TTask::Finish(bool ok)
{
    // A recorded failure stands: with tsFailed already set, Finish(true) changes nothing.
    if (state != tsFailed) state = ok ? tsSucceeded : tsFailed;
}

TShortStr TTask::Select()
{
    state = tsRunning;
    return message.SelectSequence(address);
}

bool TTask::TakeBlock(TByteBuffer&)
{
    return false;
}

void TTask::SingleMessage(const TShortStr& text, bool& last, TShortStr& block)
{
    message.BeginMessage();
    message.AddText(text);
    last = true;
    block = message.EndMessage();
    // The frame already holds its sequence character, so the reset affects only what is framed or
    // checked next.
    message.ResetSeq();
}

void TTask::StatusOnlyOnError()
{
    if (param == nullptr) {
        job.Errors().SetError(ErrInternal, false);
        return;
    }
    if (!param->IsSet('U')) param->SetDefault('U', TShortStr());
}

} // namespace vartoki

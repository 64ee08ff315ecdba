#include <vartoki/operations/MailTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

} // namespace

bool TMailTask::Init(std::int32_t, TParam&)
{
    // The ER-A457P (model 7, the only one served) takes no mail.
    job.Errors().SetError(ErrBadOperation, false);
    state = tsFailed;
    return false;
}

void TMailTask::NextBlock(bool& last, TShortStr& block)
{
    // An empty block ends the exchange as failed; the reason goes with it.
    job.Errors().SetError(ErrBadOperation, false);
    state = tsFailed;
    last = true;
    block.Clear();
}

} // namespace vartoki

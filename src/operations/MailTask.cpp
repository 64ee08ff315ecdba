#include "operations/MailTask.h"

#include "jobstate/JobContext.h"

namespace vartoki {

namespace {

constexpr std::uint16_t ErrInvalidX = 0x1301;

} // namespace

bool TMailTask::Init(std::int32_t, TParam&)
{
    // The ER-A457P (model 7, the only one served) takes no mail.
    job.ErrorState.SetError(ErrInvalidX, false);
    state = tsFailed;
    return false;
}

void TMailTask::NextBlock(bool& last, TShortStr& block)
{
    // An empty block ends the exchange as failed; the reason goes with it.
    job.ErrorState.SetError(ErrInvalidX, false);
    state = tsFailed;
    last = true;
    block.Clear();
}

} // namespace vartoki

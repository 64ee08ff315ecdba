#include "transfers/TransferFactory.h"

#include "jobstate/Param.h"
#include "transfers/DownFileTask.h"
#include "transfers/TransferParams.h"
#include "transfers/UpFileTask.h"

namespace vartoki {

namespace {

// /T compared as bytes: a leading part of another value sorts first.
bool IsRamArea(const TShortStr& fileNumber)
{
    return fileNumber.View() >= std::string_view("C0");
}

} // namespace

std::unique_ptr<TTask> CreateDownTask(TJobContext& job, TLink& link, const TParam& params)
{
    TShortStr t = FileNumberText(params);
    // RAM areas and the mixed file 92 have no task in this build.
    if (IsRamArea(t) || t == "92") return nullptr;
    return std::make_unique<TDownFileTask>(job, link);
}

std::unique_ptr<TTask> CreateUpTask(TJobContext& job, TLink& link, const TParam& params)
{
    TShortStr t = FileNumberText(params);
    // RAM areas and the mixed files 76 and 92 have no task in this build.
    if (IsRamArea(t) || t == "76" || t == "92") return nullptr;
    return std::make_unique<TUpFileTask>(job, link);
}

} // namespace vartoki

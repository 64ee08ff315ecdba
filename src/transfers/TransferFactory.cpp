/*
 * Turns the text of /T into the task object that will run the transfer, one function for each
 * direction. The text is first brought to upper case, then tested for a RAM area, then for the
 * mixed files, and what is left becomes a table file task.
 */
#include <vartoki/transfers/TransferFactory.h>

#include <vartoki/jobstate/Param.h>
#include <vartoki/transfers/DownFileTask.h>
#include <vartoki/transfers/DownMixTask.h>
#include <vartoki/transfers/DownRamTask.h>
#include <vartoki/transfers/TransferParams.h>
#include <vartoki/transfers/UpFileTask.h>
#include <vartoki/transfers/UpMixTask.h>
#include <vartoki/transfers/UpRamTask.h>

namespace vartoki {

namespace {

// /T compared as bytes: a leading part of another value sorts first.
bool IsRamArea(const TShortStr& fileNumber)
{
    // "C0" and "FF" pass, while "92" and a lone "C" sort before "C0" and do not.
    return fileNumber.View() >= std::string_view("C0");
}

} // namespace

std::unique_ptr<TTask> CreateDownTask(TJobContext& job, TLink& link, const TParam& params)
{
    TShortStr t = FileNumberText(params);
    if (IsRamArea(t)) return std::make_unique<TDownRamTask>(job, link);
    if (t == "92") return std::make_unique<TDownMixTask>(job, link);
    return std::make_unique<TDownFileTask>(job, link);
}

std::unique_ptr<TTask> CreateUpTask(TJobContext& job, TLink& link, const TParam& params)
{
    TShortStr t = FileNumberText(params);
    if (IsRamArea(t)) return std::make_unique<TUpRamTask>(job, link);
    // "76" is mixed in this direction alone; CreateDownTask gives it the table file task.
    if (t == "76" || t == "92") return std::make_unique<TUpMixTask>(job, link);
    return std::make_unique<TUpFileTask>(job, link);
}

} // namespace vartoki

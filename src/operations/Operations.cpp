/*
 * Gives the run driver its operations as owning pointers to the common base TTask, so that it
 * needs none of the concrete classes. Each function only constructs; parameters are not looked at
 * until Init, and the job and link are passed on by reference.
 */
#include <vartoki/operations/Operations.h>

#include <vartoki/operations/FiscalTask.h>
#include <vartoki/operations/MailTask.h>
#include <vartoki/operations/PowerOffTask.h>
#include <vartoki/operations/ReportTask.h>
#include <vartoki/operations/StdParamTask.h>

namespace vartoki {

std::unique_ptr<TTask> MakeReportTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TReportTask>(job, link);
}
std::unique_ptr<TTask> MakeMailTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TMailTask>(job, link);
}
std::unique_ptr<TTask> MakePowerOffTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TPowerOffTask>(job, link);
}
std::unique_ptr<TTask> MakeStdParamTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TStdParamTask>(job, link);
}
std::unique_ptr<TTask> MakeFiscalTask(TJobContext& job, TLink& link)
{
    return std::make_unique<TFiscalTask>(job, link);
}

} // namespace vartoki

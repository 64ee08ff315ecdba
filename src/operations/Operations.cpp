#include "operations/Operations.h"

#include "operations/FiscalTask.h"
#include "operations/MailTask.h"
#include "operations/PowerOffTask.h"
#include "operations/ReportTask.h"
#include "operations/StdParamTask.h"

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

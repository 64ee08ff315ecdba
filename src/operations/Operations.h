#pragma once
// Constructors of the command operations, for the run driver.

#include <memory>

#include <vartoki/operations/Task.h>

namespace vartoki {

std::unique_ptr<TTask> MakeStatusTask(TJobContext& job, TLink& link);
std::unique_ptr<TTask> MakeReportTask(TJobContext& job, TLink& link);   // /XJ
std::unique_ptr<TTask> MakeMailTask(TJobContext& job, TLink& link);     // /XM
std::unique_ptr<TTask> MakePowerOffTask(TJobContext& job, TLink& link); // /XO
std::unique_ptr<TTask> MakeStdParamTask(TJobContext& job, TLink& link); // /XF
std::unique_ptr<TTask> MakeFiscalTask(TJobContext& job, TLink& link);   // /XP

} // namespace vartoki

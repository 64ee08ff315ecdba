#include "operations/Operations.h"

namespace vartoki {

// Operations not yet available make no task (the driver reports 0x9000).
std::unique_ptr<TTask> MakeReportTask(TJobContext&, TLink&) { return nullptr; }
std::unique_ptr<TTask> MakeMailTask(TJobContext&, TLink&) { return nullptr; }
std::unique_ptr<TTask> MakePowerOffTask(TJobContext&, TLink&) { return nullptr; }
std::unique_ptr<TTask> MakeStdParamTask(TJobContext&, TLink&) { return nullptr; }
std::unique_ptr<TTask> MakeFiscalTask(TJobContext&, TLink&) { return nullptr; }

}  // namespace vartoki

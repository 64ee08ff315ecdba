#include "transfers/TransferFactory.h"

namespace vartoki {

// Until the transfer tasks exist no task is made (the driver reports 0x9000).
std::unique_ptr<TTask> CreateDownTask(TJobContext&, TLink&, const TParam&) { return nullptr; }
std::unique_ptr<TTask> CreateUpTask(TJobContext&, TLink&, const TParam&) { return nullptr; }

}  // namespace vartoki

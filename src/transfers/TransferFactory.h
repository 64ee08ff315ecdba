#pragma once
// The two factories of the data-transfer tasks, chosen by /T.

#include <memory>

#include <vartoki/operations/Task.h>

namespace vartoki {

class TParam;

// /T from "C0" up: RAM; "92": mixed file; otherwise table file. Null when that kind is not available.
std::unique_ptr<TTask> CreateDownTask(TJobContext& job, TLink& link, const TParam& params);
// /T from "C0" up: RAM; "76" or "92": mixed file; otherwise table file.
std::unique_ptr<TTask> CreateUpTask(TJobContext& job, TLink& link, const TParam& params);

} // namespace vartoki

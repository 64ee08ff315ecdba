#pragma once
// Checks of the link, model and job parameters; each sets its error and returns false.

namespace vartoki {

class TJobContext;

bool CheckLinkParams(TJobContext& job);
bool CheckModel(TJobContext& job);
bool CheckJobParams(TJobContext& job);

} // namespace vartoki

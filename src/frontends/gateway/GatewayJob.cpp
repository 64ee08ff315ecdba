/*
 * Maps job states to lower-case words and back; the reverse lookup compares against the forward
 * one, so both directions share one list of words.
 */
#include "frontends/gateway/GatewayJob.h"

namespace vartoki {

const char* JobStateName(TJobState state)
{
    switch (state) {
    case TJobState::Queued:
        return "queued";
    case TJobState::Running:
        return "running";
    case TJobState::Done:
        return "done";
    case TJobState::Cancelled:
        return "cancelled";
    }
    // Reached only by a value outside the enum.
    return "done";
}

bool JobStateFromName(const std::string& name, TJobState& state)
{
    for (TJobState s : {TJobState::Queued, TJobState::Running, TJobState::Done, TJobState::Cancelled})
        if (name == JobStateName(s)) {
            state = s;
            return true;
        }
    // An unknown name leaves state untouched.
    return false;
}

} // namespace vartoki

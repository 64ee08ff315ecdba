#pragma once
// The answer of a job manager's call that can be refused: a kind that each
// front end maps to its own error (a D-Bus error name, an HTTP status) and a
// message for a person that says what happened and what to do.

#include <string>

namespace vartoki {

enum class TJobError {
    None,
    NoSuchObject,   // no object of that id
    AccessDenied,   // the object is another client's own
    LimitsExceeded, // the client holds as many objects as it may
    TooLong,        // a title or parameter text over its limit
    JobRunning,     // the object runs a job already
    ShuttingDown,   // the manager takes no new work
    InvalidOwner,   // an object of one's own needs an owner id
};

struct TJobStatus {
    TJobError Error = TJobError::None;
    std::string Message;

    bool Ok() const { return Error == TJobError::None; }
    static TJobStatus Refused(TJobError error, std::string message) { return {error, std::move(message)}; }
};

} // namespace vartoki

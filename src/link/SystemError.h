#pragma once
// The system's text for an error number, as shown in the port's failure lines.

#include <string>

#include <vartoki/link/SerialBackend.h>

namespace vartoki {

std::string SystemErrorText(int code);

// The error for an errno value, with its text.
TPortError PortError(int code);

// Sets the error for an errno value and gives false, for a failing backend call.
bool PortFailure(TPortError& error, int code);

} // namespace vartoki

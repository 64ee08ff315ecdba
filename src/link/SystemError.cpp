/*
 * Turns errno values into port errors with readable text: PortFailure calls PortError, which calls
 * SystemErrorText, so a failing call can fill the error and return false in one statement.
 */
#include <vartoki/link/SystemError.h>

#include <cstring>

namespace vartoki {

namespace {

// strerror_r comes in two flavours; both end up here.
[[maybe_unused]] const char* PickText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
// The GNU strerror_r may return a pointer to a text outside the buffer, so the result is what
// counts here, not the buffer.
[[maybe_unused]] const char* PickText(const char* result, const char*)
{
    return result;
}

} // namespace

std::string SystemErrorText(int code)
{
    char buffer[256] = {};
    return PickText(strerror_r(code, buffer, sizeof buffer), buffer);
}

TPortError PortError(int code)
{
    return TPortError{code, SystemErrorText(code)};
}

bool PortFailure(TPortError& error, int code)
{
    error = PortError(code);
    return false;
}

} // namespace vartoki

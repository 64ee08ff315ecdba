#pragma once
// What a remote caller may put in a job's parameter text, and the text the
// job runs with: the register's /P, /E and /B go in front of the caller's.

#include <cstdint>
#include <string>
#include <string_view>

#include "frontends/gateway/RegistersFile.h"

namespace vartoki {

constexpr std::size_t MaxParamsLength = 2048;

// A name of a file in the job's folder: not empty, no "/", "\", ":", no
// control byte, not "." or "..", at most 255 bytes.
bool IsBareFileName(std::string_view name);

// false with the reason for a text that does not start with "/", names the
// device (/P, /E, /B, /I), or gives /F or /l a name that is not bare.
bool CheckCallerParams(std::string_view params, std::string& error);

// The /L letter of the text ('W' when absent or empty) as a code page index.
std::uint8_t ParamsCodePage(std::string_view params);
// The /F value, empty when absent.
std::string ParamsDataFile(std::string_view params);

std::string JobParamsFor(const TRegisterConfig& reg, std::string_view callerParams);

} // namespace vartoki

#pragma once
// The shops' messages as the office reads them, and the checks of a job before
// it goes out to many registers.

#include <optional>
#include <string>
#include <utility>

#include "frontends/fleet/office/FleetOffice.h"

namespace vartoki {

struct TReadMessage {
    std::optional<TStatusIn> Status;
    std::optional<TResultIn> Result;
    std::optional<std::pair<std::string, TTarget>> Running; // job, register
    std::string Error;                                      // refused: why (never the payload)
};

// A message on P/{shop}/status, P/{shop}/{register}/results or .../events. Other
// events and topics read as nothing.
TReadMessage ReadOfficeMessage(const std::string& topic, const std::string& payload);

// A parameter text every shop will take: no line letters (/P, /E, /B), which
// the shops' registers files give.
bool CheckOfficeParams(const std::string& params, std::string& error);

bool IsBareJobFileName(const std::string& name);

} // namespace vartoki

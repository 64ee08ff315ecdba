#pragma once
// The times of the fleet's messages: RFC 3339 in UTC, to the second ("2027-01-05T06:00:00Z").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vartoki {

std::string FormatFleetTime(std::int64_t unixSeconds);
// nullopt for text of another form or a date that does not exist; a fraction
// of a second is taken and dropped, an offset other than Z is refused.
std::optional<std::int64_t> ParseFleetTime(std::string_view text);

} // namespace vartoki

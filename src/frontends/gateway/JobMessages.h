#pragma once
// What a finished job said, as a list a program can read: the errors the
// display showed ("-= 1110 … =-") with their codes, the register's warnings
// (it stopped answering), and the result.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vartoki {

// A result code as four upper-case hexadecimal digits.
std::string Hex4(std::int32_t code);

// [{"level": "error" | "warning" | "info", "code": "1110" or null, "text": "..."}]
// from the job's display lines (UTF-8), its result code and message.
nlohmann::json JobMessages(const std::vector<std::string>& lines, std::int32_t code,
                           const std::string& message);

} // namespace vartoki

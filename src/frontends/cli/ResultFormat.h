#pragma once
// The one result line or JSON object the command prints at the end of a job.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vartoki/link/LineStats.h>

namespace vartoki {

// NAME=value items of a result text (CR LF separated); values that are not numbers are skipped.
std::vector<std::pair<std::string, std::int64_t>> ResultItems(std::string_view resultText);

// "1200 Brak ..." or "0000"; the message is UTF-8.
std::string ResultLine(std::int32_t code, std::string_view messageUtf8);

// {"code": 4608, "hex": "1200", "message": "...", "items": {"WIP": 10}}; with a
// data file line (above 0) the refused line's number follows the message: "line": 17;
// the lines that explain the failure (UTF-8) follow as "details": ["..."] when there are any;
// the line's counters, when given, end it as "line_stats": {"repeats": 0, ...}.
std::string ResultJson(std::int32_t code, std::string_view messageUtf8, std::string_view resultText,
                       std::int32_t fileLine = 0, const std::vector<std::string>& detailsUtf8 = {},
                       const TLineStats* lineStats = nullptr);

// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view utf8);

} // namespace vartoki

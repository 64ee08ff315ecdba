#pragma once
// A table file's data-file lines as JSON records, and records as the lines a
// send takes. A record is an object of its groups: {"A": ["5901234000017"],
// "D": ["4.20"], "E": ["Chleb żytni"]}, each group the list of its fields in
// layout order, with "block" and "number" where the lines have them. Numbers
// without decimals are JSON numbers, amounts decimal strings with the layout's
// decimals, text UTF-8 without its trailing blanks, codes, hex and bits strings.
// A RAM area's record is {"number": 1, "fields": [...]}, its fields in layout order.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vartoki {

// The records of a data file written by a table or RAM read with these parameters.
bool RecordsJson(std::string_view params, std::string_view fileBytes, std::uint8_t codePage,
                 nlohmann::json& records, std::string& error);

// The data file a table or RAM send with these parameters takes for the records
// (the standard of /L, CR LF line ends). false with the record and the field at
// fault: "record 2, D[1]: is no number this field can hold".
bool RecordsFile(std::string_view params, const nlohmann::json& records, std::uint8_t codePage,
                 std::string& bytes, std::string& error);

} // namespace vartoki

/*
 * Turns a job's result code, message and counters into one line of text or one JSON object. Both
 * forms share the hexadecimal spelling of the code. The JSON form also parses the result text into
 * name and number pairs and passes its strings through one escaping function. The JSON is put
 * together by hand, so each optional part brings its own leading comma. No state is kept between
 * calls.
 */
#include "frontends/cli/ResultFormat.h"

#include <cstdio>

namespace vartoki {

// Cuts the text line by line and keeps the order of the lines; a name that comes twice is kept
// twice. "WIP=10" gives the pair WIP and 10, while "=10", "WIP=" and "WIP=1x" are skipped.
std::vector<std::pair<std::string, std::int64_t>> ResultItems(std::string_view resultText)
{
    std::vector<std::pair<std::string, std::int64_t>> items;
    while (!resultText.empty()) {
        std::size_t end = resultText.find('\n');
        std::string_view line = resultText.substr(0, end);
        resultText = end == std::string_view::npos ? std::string_view() : resultText.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view value = line.substr(eq + 1);
        bool negative = !value.empty() && value.front() == '-';
        if (negative) value.remove_prefix(1);
        // Eighteen digits are at most 999999999999999999, which fits 64 bits, so the sum below
        // cannot overflow. The sign is already off and does not count.
        if (value.empty() || value.size() > 18) continue;
        std::int64_t number = 0;
        bool digits = true;
        for (char c : value) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (!digits) continue;
        items.emplace_back(std::string(line.substr(0, eq)), negative ? -number : number);
    }
    return items;
}

// Codes from 0 to 65535 become four digits, so 4608 gives "1200"; a code outside that range is
// written in decimal, so -1 stays "-1".
static std::string HexCode(std::int32_t code)
{
    char buffer[16];
    if (code >= 0 && code <= 0xFFFF)
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(code));
    else
        std::snprintf(buffer, sizeof buffer, "%d", code);
    return buffer;
}

std::string ResultLine(std::int32_t code, std::string_view messageUtf8)
{
    std::string line = HexCode(code);
    if (!messageUtf8.empty()) {
        line += ' ';
        line += messageUtf8;
    }
    return line;
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    // Read as unsigned: a signed char would make the UTF-8 bytes from 0x80 up negative, and the
    // test against 0x20 would then escape them.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string ResultJson(std::int32_t code, std::string_view messageUtf8, std::string_view resultText,
                       std::int32_t fileLine, const std::vector<std::string>& detailsUtf8,
                       const TLineStats* lineStats)
{
    std::string out = "{\"code\": " + std::to_string(code) + ", \"hex\": " + JsonString(HexCode(code)) +
                      ", \"message\": " + JsonString(messageUtf8);
    // Zero or less means that no data file line is known, and the key is left out.
    if (fileLine > 0) out += ", \"line\": " + std::to_string(fileLine);
    if (!detailsUtf8.empty()) {
        out += ", \"details\": [";
        for (std::size_t i = 0; i < detailsUtf8.size(); ++i)
            out += (i ? ", " : "") + JsonString(detailsUtf8[i]);
        out += "]";
    }
    out += ", \"items\": {";
    bool first = true;
    // The braces of "items" are written even when no item was found, so the key is there for each
    // result.
    for (const auto& [name, value] : ResultItems(resultText)) {
        if (!first) out += ", ";
        first = false;
        out += JsonString(name) + ": " + std::to_string(value);
    }
    out += "}";
    if (lineStats != nullptr) {
        out += ", \"line_stats\": {";
        first = true;
        // The table pairs each name with a pointer to a member, so the keys follow the table's
        // order.
        for (const TLineStatField& field : LineStatFields) {
            if (!first) out += ", ";
            first = false;
            out += JsonString(field.Name) + ": " + std::to_string(lineStats->*field.Member);
        }
        out += "}";
    }
    out += "}";
    return out;
}

} // namespace vartoki

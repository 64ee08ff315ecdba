/*
 * Converts between the lines of a register's data file and the JSON records clients see.
 * RecordsJson reads lines and RecordsFile writes them; both take the column layout from the
 * parameter text, and both turn to the Ram functions when IsRamParams says so, where the layout is
 * looked up by record number. Going out, ColumnJson makes a JSON value of a field; coming in,
 * ValueText checks the value and FitColumn makes the column's text. The first failure ends the
 * conversion with false and a message; the output counts on true alone, as it may already hold
 * earlier records.
 */
#include "frontends/gateway/JobRecords.h"

#include <cstdio>

#include <vartoki/formats/CodePage.h>
#include <vartoki/transfers/RecordColumns.h>

#include "frontends/gateway/TextCodec.h"

namespace vartoki {

namespace {

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool IsInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    // 18 digits fit a 64-bit integer whatever they are, so std::stoll in ColumnJson cannot
    // overflow; a longer number stays a string. A lone "-" and a blank field are refused as empty.
    if (text.empty() || text.size() > 18) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

nlohmann::json ColumnJson(const TRecordColumn& column, std::string_view text, std::uint8_t codePage)
{
    switch (ValueKind(column)) {
    case TColumnValue::cvText:
        // Trimmed on the right alone: spaces in front are kept as part of the text.
        return ToUtf8(TrimRight(text), codePage);
    case TColumnValue::cvNumber: {
        std::string_view number = TrimLeft(TrimRight(text));
        // An integer becomes a JSON number, so "  0012" gives 12. A decimal stays a string: "4.20"
        // as a number would lose its last zero, and ValueText takes no fractional numbers back. A
        // blank field gives an empty string.
        if (IsInteger(number)) return std::stoll(std::string(number));
        return std::string(number);
    }
    case TColumnValue::cvCode:
        break;
    }
    // Codes stay strings even when they are digits, so "0012" keeps its zeros.
    return std::string(TrimLeft(TrimRight(text)));
}

// Names a field in error messages by its place in the client's JSON; index counts from 0 within
// the group, so the third field of group A is A[2].
std::string FieldName(const TRecordColumn& column, std::size_t index)
{
    if (column.Role == TColumnRole::crBlock) return "block";
    if (column.Role == TColumnRole::crNumber) return "number";
    return std::string(1, column.Group) + "[" + std::to_string(index) + "]";
}

// The value of a field as text in the job's standard; false with the reason.
bool ValueText(const TRecordColumn& column, const nlohmann::json& value, std::uint8_t codePage,
               std::string& text, std::string& why)
{
    // Tested before is_number, which is true for integers too. Columns that are not numbers refuse
    // an integer, as it cannot carry leading zeros: a code such as 0012 has to come as a string.
    if (value.is_number_integer()) {
        if (ValueKind(column) != TColumnValue::cvNumber) {
            why = "must be a string";
            return false;
        }
        text = value.dump();
        return true;
    }
    if (value.is_number()) {
        why = "give decimals as a string with the field's decimals, such as \"4.20\"";
        return false;
    }
    if (!value.is_string()) {
        why = "must be a string or a number";
        return false;
    }
    return FromUtf8(value.get_ref<const std::string&>(), codePage, text, why);
}

// The lines of a text file without their CR LF, blank ones left out, each with its number.
std::vector<std::pair<std::size_t, std::string_view>> FileLines(std::string_view fileBytes)
{
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    std::size_t lineNumber = 0;
    while (!fileBytes.empty()) {
        std::size_t end = fileBytes.find('\r');
        std::string_view line = fileBytes.substr(0, end);
        fileBytes.remove_prefix(end == std::string_view::npos ? fileBytes.size() : end + 1);
        if (!fileBytes.empty() && fileBytes.front() == '\n') fileBytes.remove_prefix(1);
        ++lineNumber;
        if (!TrimLeft(line).empty()) lines.emplace_back(lineNumber, line);
    }
    return lines;
}

// A RAM area's line, "001," and the record's fields, as {"number": 1, "fields": [...]}.
bool RamRecordsJson(std::string_view params, std::string_view fileBytes, std::uint8_t codePage,
                    nlohmann::json& records, std::string& error)
{
    records = nlohmann::json::array();
    std::vector<TRecordColumn> columns;
    std::vector<std::string_view> texts;
    for (const auto& [lineNumber, line] : FileLines(fileBytes)) {
        const std::string where = "line " + std::to_string(lineNumber);
        unsigned number = 0;
        if (line.size() < 4 || line[3] != ',' ||
            std::sscanf(std::string(line.substr(0, 3)).c_str(), "%3u", &number) != 1) {
            error = where + " does not start with its record number";
            return false;
        }
        if (!RamColumns(params, static_cast<std::uint16_t>(number), columns, error)) {
            error = where + ": " + error;
            return false;
        }
        if (!SplitRecordLine(line.substr(4), columns, texts)) {
            error = where + " does not have the fields of its record";
            return false;
        }
        nlohmann::json fields = nlohmann::json::array();
        for (std::size_t i = 0; i < columns.size(); ++i)
            fields.push_back(ColumnJson(columns[i], texts[i], codePage));
        records.push_back({{"number", number}, {"fields", std::move(fields)}});
    }
    return true;
}

bool RamRecordsFile(std::string_view params, const nlohmann::json& records, std::uint8_t codePage,
                    std::string& bytes, std::string& error)
{
    bytes.clear();
    std::vector<TRecordColumn> columns;
    std::size_t index = 0;
    for (const nlohmann::json& record : records) {
        const std::string where = "record " + std::to_string(++index);
        // The tests go in this order because operator[] on a const object needs the key to be
        // there. Two members with both names found leave no room for a third, so a misspelt or
        // extra key is refused. The unsigned test shuts out negative numbers and fractions.
        if (!record.is_object() || record.size() != 2 || !record.contains("number") ||
            !record["number"].is_number_unsigned() || !record.contains("fields") ||
            !record["fields"].is_array()) {
            error = where + ": must be {\"number\": N, \"fields\": [...]}";
            return false;
        }
        const auto number = record["number"].get<std::uint64_t>();
        // Checked as 64 bits before the cast below: 65537 cut to 16 bits would pass as record 1.
        // 999 is the most that the line's three digits can hold.
        if (number == 0 || number > 999) {
            error = where + ", number: the area has no record " + std::to_string(number);
            return false;
        }
        if (!RamColumns(params, static_cast<std::uint16_t>(number), columns, error)) {
            error = where + ", number: " + error;
            return false;
        }
        const nlohmann::json& fields = record["fields"];
        if (fields.size() != columns.size()) {
            error = where + ": the record has " + std::to_string(columns.size()) + " fields, not " +
                    std::to_string(fields.size());
            return false;
        }
        char head[8];
        // Record 7 starts with "007,", the form RamRecordsJson reads; the bound on number keeps
        // this to four characters.
        std::snprintf(head, sizeof head, "%03u,", static_cast<unsigned>(number));
        std::string line = head;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string text, columnText, why;
            if (!ValueText(columns[i], fields[i], codePage, text, why) ||
                !FitColumn(columns[i], text, columnText, why)) {
                error = where + ", fields[" + std::to_string(i) + "]: " + why;
                return false;
            }
            line += columnText + ",";
        }
        bytes += line + "\r\n";
    }
    return true;
}

} // namespace

bool RecordsJson(std::string_view params, std::string_view fileBytes, std::uint8_t codePage,
                 nlohmann::json& records, std::string& error)
{
    if (IsRamParams(params)) return RamRecordsJson(params, fileBytes, codePage, records, error);
    std::vector<TRecordColumn> columns;
    if (!TableColumns(params, columns, error)) return false;
    records = nlohmann::json::array();
    std::vector<std::string_view> texts;
    for (const auto& [lineNumber, line] : FileLines(fileBytes)) {
        if (!SplitRecordLine(line, columns, texts)) {
            error = "line " + std::to_string(lineNumber) + " does not have the columns of /A";
            return false;
        }
        // Block and number stand alone, while the fields of a group gather in one array: the first
        // push_back turns the new null member into a list. Columns N, V, V give {"N": [a], "V":
        // [b, c]}, so even a single field is a list.
        nlohmann::json record = nlohmann::json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            nlohmann::json value = ColumnJson(columns[i], texts[i], codePage);
            if (columns[i].Role == TColumnRole::crBlock)
                record["block"] = std::move(value);
            else if (columns[i].Role == TColumnRole::crNumber)
                record["number"] = std::move(value);
            else
                record[std::string(1, columns[i].Group)].push_back(std::move(value));
        }
        records.push_back(std::move(record));
    }
    return true;
}

bool RecordsFile(std::string_view params, const nlohmann::json& records, std::uint8_t codePage,
                 std::string& bytes, std::string& error)
{
    if (IsRamParams(params)) {
        if (!records.is_array()) {
            error = "\"records\" must be a list of records";
            return false;
        }
        return RamRecordsFile(params, records, codePage, bytes, error);
    }
    std::vector<TRecordColumn> columns;
    if (!TableColumns(params, columns, error)) return false;
    if (!records.is_array()) {
        error = "\"records\" must be a list of records";
        return false;
    }
    bytes.clear();
    std::size_t number = 0;
    for (const nlohmann::json& record : records) {
        ++number;
        const std::string where = "record " + std::to_string(number);
        if (!record.is_object()) {
            error = where + ": must be an object of its groups";
            return false;
        }
        std::size_t fieldIndex = 0;
        char group = 0;
        std::string line;
        for (const TRecordColumn& column : columns) {
            std::string key = column.Role == TColumnRole::crBlock    ? "block"
                              : column.Role == TColumnRole::crNumber ? "number"
                                                                     : std::string(1, column.Group);
            // Counts within a run of the same group and starts again at 0 when the group changes:
            // columns N, V, V get 0, 0, 1. The fields of a group must therefore stand next to each
            // other in the layout.
            fieldIndex = column.Group == group ? fieldIndex + 1 : 0;
            group = column.Group;
            // Stays null when the key is absent, the group is no list or the list is too short, so
            // these share the message "missing". With two V columns and one value given, the
            // message names V[1]. Otherwise it points into records, without a copy.
            const nlohmann::json* value = nullptr;
            if (record.contains(key)) {
                const nlohmann::json& entry = record[key];
                if (column.Role != TColumnRole::crField)
                    value = &entry;
                else if (entry.is_array() && fieldIndex < entry.size())
                    value = &entry[fieldIndex];
            }
            if (value == nullptr) {
                error = where + ", " + FieldName(column, fieldIndex) + ": missing";
                return false;
            }
            std::string text, columnText, why;
            if (!ValueText(column, *value, codePage, text, why) ||
                !FitColumn(column, text, columnText, why)) {
                error = where + ", " + FieldName(column, fieldIndex) + ": " + why;
                return false;
            }
            line += columnText + ",";
        }
        // Every key must be a group of the layout with no more fields than it has.
        for (const auto& [key, entry] : record.items()) {
            std::size_t count = 0;
            for (const TRecordColumn& column : columns) {
                bool same =
                    (key == "block" && column.Role == TColumnRole::crBlock) ||
                    (key == "number" && column.Role == TColumnRole::crNumber) ||
                    (key.size() == 1 && column.Role == TColumnRole::crField && key[0] == column.Group);
                count += same ? 1 : 0;
            }
            std::size_t given = entry.is_array() ? entry.size() : 1;
            // Lists that are too short already failed above as missing, so a differing count here
            // means extra values, which would otherwise be dropped without a word.
            if (count == 0 || (entry.is_array() && given != count)) {
                error = where + ": " +
                        (count == 0 ? std::string("\"") + key + "\" is no group of /A"
                                    : std::string("group ") + key + " has " + std::to_string(count) +
                                          " fields, not " + std::to_string(given));
                return false;
            }
        }
        // Added after the checks on keys, so bytes holds whole accepted records; an empty list
        // gives empty bytes.
        bytes += line + "\r\n";
    }
    return true;
}

} // namespace vartoki

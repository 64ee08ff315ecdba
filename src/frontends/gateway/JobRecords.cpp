#include "frontends/gateway/JobRecords.h"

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
        return ToUtf8(TrimRight(text), codePage);
    case TColumnValue::cvNumber: {
        std::string_view number = TrimLeft(TrimRight(text));
        if (IsInteger(number)) return std::stoll(std::string(number));
        return std::string(number);
    }
    case TColumnValue::cvCode:
        break;
    }
    return std::string(TrimLeft(TrimRight(text)));
}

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

} // namespace

bool RecordsJson(std::string_view params, std::string_view fileBytes, std::uint8_t codePage,
                 nlohmann::json& records, std::string& error)
{
    std::vector<TRecordColumn> columns;
    if (!TableColumns(params, columns, error)) return false;
    records = nlohmann::json::array();
    std::vector<std::string_view> texts;
    std::size_t lineNumber = 0;
    while (!fileBytes.empty()) {
        std::size_t end = fileBytes.find('\r');
        std::string_view line = fileBytes.substr(0, end);
        fileBytes.remove_prefix(end == std::string_view::npos ? fileBytes.size() : end + 1);
        if (!fileBytes.empty() && fileBytes.front() == '\n') fileBytes.remove_prefix(1);
        ++lineNumber;
        if (TrimLeft(line).empty()) continue;
        if (!SplitRecordLine(line, columns, texts)) {
            error = "line " + std::to_string(lineNumber) + " does not have the columns of /A";
            return false;
        }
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
            fieldIndex = column.Group == group ? fieldIndex + 1 : 0;
            group = column.Group;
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
            if (count == 0 || (entry.is_array() && given != count)) {
                error = where + ": " +
                        (count == 0 ? std::string("\"") + key + "\" is no group of /A"
                                    : std::string("group ") + key + " has " + std::to_string(count) +
                                          " fields, not " + std::to_string(given));
                return false;
            }
        }
        bytes += line + "\r\n";
    }
    return true;
}

} // namespace vartoki

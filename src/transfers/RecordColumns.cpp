/*
 * Describes the columns of a data file line from the transfer parameters, and uses that
 * description to split lines and to check single values. TableColumns serves table files and
 * RamColumns one record of a RAM area; SplitRecordLine and FitColumn then work with the list they
 * fill. When either builder gives false, the list is empty and error holds the reason.
 */
#include <vartoki/transfers/RecordColumns.h>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/GroupSizes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/formats/RamLayout.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/Param.h>

namespace vartoki {

namespace {

// Five digits hold the largest 16-bit record number, 65535.
constexpr std::uint8_t RecordNumberWidth = 5;

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

// Decides the alignment and the error wording in FitColumn. Block and record number columns count
// as numbers whatever their Type says.
TColumnValue ValueKind(const TRecordColumn& column)
{
    if (column.Role != TColumnRole::crField) return TColumnValue::cvNumber;
    switch (column.Type) {
    case ftText:
        return TColumnValue::cvText;
    case ftBcd:
    case ftSignedBcd:
    case ftAmount2:
    case ftSigned2:
    case ftSigned3:
    case ftSigned4:
    case ftAmount3:
    case ftAmount4:
    case ftAmount6:
    case ftReversed2:
        return TColumnValue::cvNumber;
    default:
        return TColumnValue::cvCode;
    }
}

bool TableColumns(std::string_view params, std::vector<TRecordColumn>& columns, std::string& error)
{
    columns.clear();
    TParam parsed;
    parsed.Parse(params);
    TShortStr t = parsed.GetValue('T');
    // At most two hex digits, so the value fits the byte it is cast to below.
    if (t.Length() == 0 || t.Length() > 2 || !parsed.CheckParam('T', 0, "0123456789ABCDEFabcdef")) {
        error = "/T names no register file";
        return false;
    }
    auto fileNumber = static_cast<std::uint8_t>(HexParamToInt(t));
    if (fileNumber >= FirstRamFile) {
        error = "a RAM area's lines are no table file's";
        return false;
    }
    bool ramLengthSwapped = false;
    TShortStr catalogue = LookupLayout(fileNumber, parsed.IsSet('8'), parsed.IsSet('2'), ramLengthSwapped);
    if (catalogue.Length() == 0) {
        error = std::string("the layout catalogue has no file ") + std::string(t.View());
        return false;
    }
    if (!parsed.IsSet('A')) {
        error = "/A, the groups of the records, is missing";
        return false;
    }
    TRecordLayout layout;
    std::uint8_t blockDigits = 0;
    TGroupSizes sizes{};
    if (!layout.Compile(parsed.GetValue('A').View(), catalogue.View(), blockDigits, sizes)) {
        error = std::string("the groups /A") + std::string(parsed.GetValue('A').View()) +
                " do not suit file " + std::string(t.View());
        return false;
    }
    if (blockDigits > 0) columns.push_back({TColumnRole::crBlock, 0, ftBcd, 0, blockDigits});
    // A first group of size 0 means numbered records, whose lines carry the number in front of the
    // fields.
    if (sizes[0] == 0) columns.push_back({TColumnRole::crNumber, 0, ftBcd, 2, RecordNumberWidth});
    // Fields come in group order; each group's byte size tells where it ends.
    std::size_t group = 0;
    std::size_t left = sizes[0];
    layout.Rewind();
    TFieldType type{};
    std::uint8_t size = 0;
    std::uint8_t width = 0;
    while (layout.NextField(type, size, width)) {
        // Groups of size 0 are skipped, and a field without bytes stays in the current group. With
        // sizes 0, 4, 3 and fields of 2, 2 and 3 bytes, the first two fields fall into the second
        // group and the last into the third.
        while (size > 0 && left == 0 && group + 1 < GroupCount)
            left = sizes[++group];
        // A field may not reach across a group's end, such as 3 bytes where 2 are left. The
        // columns collected so far are dropped, so the caller never gets a partial list.
        if (size > left) {
            error = std::string("the layout of file ") + std::string(t.View()) + " does not add up";
            columns.clear();
            return false;
        }
        left -= size;
        columns.push_back(
            {TColumnRole::crField, GroupLetter(static_cast<std::uint8_t>(group)), type, size, width});
    }
    return true;
}

bool IsRamParams(std::string_view params)
{
    TParam parsed;
    parsed.Parse(params);
    TShortStr t = parsed.GetValue('T');
    return t.Length() > 0 && t.Length() <= 2 && parsed.CheckParam('T', 0, "0123456789ABCDEFabcdef") &&
           HexParamToInt(t) >= FirstRamFile;
}

// Lists the fields only: the three-digit record number and its separator at the start of a RAM
// line are not among the columns, so positions count from behind them.
bool RamColumns(std::string_view params, std::uint16_t number, std::vector<TRecordColumn>& columns,
                std::string& error)
{
    columns.clear();
    TParam parsed;
    parsed.Parse(params);
    if (!IsRamParams(params)) {
        error = "/T names no RAM area";
        return false;
    }
    auto area = static_cast<std::uint8_t>(HexParamToInt(parsed.GetValue('T')));
    bool swapped = false;
    TShortStr layoutText = LookupLayout(area, parsed.IsSet('8'), parsed.IsSet('2'), swapped);
    // A layout given with /A takes the place of the catalogue's.
    if (parsed.IsSet('A')) layoutText = parsed.GetValue('A');
    TRamLayout layout;
    if (!layout.Compile(layoutText.View())) {
        error = std::string("the layout of area ") + std::string(parsed.GetValue('T').View()) +
                " does not compile";
        return false;
    }
    if (!layout.SelectRecord(number)) {
        error = "the area has no record " + std::to_string(number) + " (it has " +
                std::to_string(layout.RecordCount()) + ")";
        return false;
    }
    TFieldType type{};
    std::uint8_t size = 0;
    std::uint8_t width = 0;
    while (layout.NextField(type, size, width))
        columns.push_back({TColumnRole::crField, 0, type, size, width});
    return true;
}

// Goes by position, not by searching for commas, so a comma inside a field's text does no harm.
// Each column needs a comma after it, the last one too: widths 2 and 5 accept "01,00012," but not
// "01,00012". The texts are views into line and last only as long as its characters; on false they
// hold the columns before the mismatch.
bool SplitRecordLine(std::string_view line, const std::vector<TRecordColumn>& columns,
                     std::vector<std::string_view>& texts)
{
    texts.clear();
    std::size_t pos = 0;
    for (const TRecordColumn& c : columns) {
        if (pos + c.Width >= line.size() || line[pos + c.Width] != ',') return false;
        texts.push_back(line.substr(pos, c.Width));
        pos += c.Width + 1u;
    }
    return true;
}

bool FitColumn(const TRecordColumn& column, std::string_view value, std::string& text, std::string& error)
{
    // Must come first, because the padding length below would wrap around for a value longer than
    // the column.
    if (value.size() > column.Width) {
        error = "longer than its column of " + std::to_string(column.Width) + " characters";
        return false;
    }
    const std::string padding(column.Width - value.size(), ' ');
    // Text is filled up on the right, numbers and codes on the left: "12" in a number column of 5
    // becomes three blanks and "12". The padded text is handed back even if a check below refuses
    // it.
    text = ValueKind(column) == TColumnValue::cvText ? std::string(value) + padding
                                                     : padding + std::string(value);
    if (column.Role != TColumnRole::crField) {
        std::int32_t number = 0;
        if (!DecColumnToInt(text, number) || Trimmed(text).empty()) {
            error = "takes a decimal number";
            return false;
        }
        return true;
    }
    TShortStr bytes;
    // A trial run of the encoding; the bytes are dropped and only success or failure counts.
    if (!EncodeField(column.Type, text, column.ByteSize, column.Width, bytes)) {
        error = ValueKind(column) == TColumnValue::cvNumber ? "is no number this field can hold"
                                                            : "does not suit the field's type";
        return false;
    }
    return true;
}

} // namespace vartoki

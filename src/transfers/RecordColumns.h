#pragma once
// The columns of a table file's data-file line, as the table transfers write
// and read them: the block number when the layout has block digits, the record
// number when group A is left out, then every field of the selected groups,
// each column followed by ",". Lets a front end offer the lines as records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/formats/FieldType.h>

namespace vartoki {

enum class TColumnRole { crBlock, crNumber, crField };

struct TRecordColumn {
    TColumnRole Role;
    char Group; // the field's group letter; 0 for the block and the record number
    TFieldType Type;
    std::uint8_t ByteSize;
    std::uint8_t Width; // characters of the column, without its ","
};

// How a column's value reads as data.
enum class TColumnValue { cvText, cvNumber, cvCode };
TColumnValue ValueKind(const TRecordColumn& column);

// The columns of a table transfer's lines for its parameter text (/T below the
// RAM areas, /A, /8, /2). false with the reason when the text names no table
// file of the catalogue or its selection does not compile.
bool TableColumns(std::string_view params, std::vector<TRecordColumn>& columns, std::string& error);

// The field columns of record number of a RAM area's lines (/T from C0, /A or
// the catalogue's layout); its lines start with the record number in three
// digits and ",". false with the reason for a layout that does not compile
// or a number the area does not have.
bool RamColumns(std::string_view params, std::uint16_t number, std::vector<TRecordColumn>& columns,
                std::string& error);
// True when /T names a RAM area.
bool IsRamParams(std::string_view params);

// The column texts of one line (without the ","); false when the line is shorter
// than its columns or a column is not followed by ",".
bool SplitRecordLine(std::string_view line, const std::vector<TRecordColumn>& columns,
                     std::vector<std::string_view>& texts);

// The column text of a value in the register's codes: numbers right-aligned,
// text left-aligned in the column's width, checked by the field's own converter.
// false with the reason when the value does not fit.
bool FitColumn(const TRecordColumn& column, std::string_view value, std::string& text, std::string& error);

} // namespace vartoki

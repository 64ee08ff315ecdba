/*
 * Builds a record from a table's layout and a record number alone, so a read can be answered
 * without stored data. It starts from the table's empty record, writes values derived from the
 * number as column text and has EncodeField turn that text into record bytes. A field that cannot
 * be written or encoded keeps its empty value. Nothing is kept between calls, so records can be
 * made in any order.
 */
#include <vartoki/sim/files/SimSynthetic.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vartoki/formats/FieldCodec.h>
#include <vartoki/sim/files/SimTables.h>

namespace vartoki {

namespace {

// Enough for any column a field's width allows, with its point.
constexpr std::size_t ColumnRoom = 600;

// Stops at nine digits, so wider columns get values below 1,000,000,000 with padding in front; 0
// digits give 1, whose remainder is 0.
std::uint64_t PowerOfTen(unsigned digits)
{
    std::uint64_t value = 1;
    for (unsigned i = 0; i < digits && i < 9; ++i)
        value *= 10;
    return value;
}

// The column text of a field holding value; false for a field left empty.
bool Column(const TSimField& field, std::uint64_t number, std::uint64_t value, char* text)
{
    int width = field.Width;
    switch (field.Type) {
    case ftText: {
        char name[32];
        std::snprintf(name, sizeof name, "Rekord %llu", static_cast<unsigned long long>(number));
        std::size_t length = std::strlen(name);
        std::memset(text, ' ', field.Width);
        std::memcpy(text, name, length < field.Width ? length : field.Width);
        return true;
    }
    case ftHex:
    case ftBcd:
    case ftCode: {
        // Decimal digits are hexadecimal digits too, in the same order.
        unsigned long long v = value % PowerOfTen(field.Width);
        std::snprintf(text, ColumnRoom, "%0*llu", width, v);
        return true;
    }
    case ftSignedBcd:
    case ftBinary: {
        // A blank in front: the sign position of a signed column.
        unsigned digits = field.Type == ftSignedBcd ? field.Width - 1u : field.Width;
        std::uint64_t limit = PowerOfTen(digits);
        // One byte with three digits takes 300 as 300 % 256 = 44; from four bytes on, nine digits
        // fit anyway.
        if (field.Type == ftBinary && field.Size < 4) {
            limit = std::min<std::uint64_t>(limit, 1ull << (8 * field.Size));
        }
        std::snprintf(text, ColumnRoom, "%*llu", width, static_cast<unsigned long long>(value % limit));
        return true;
    }
    case ftAmount2:
    case ftAmount3:
    case ftAmount4:
    case ftAmount6:
    case ftSigned2:
    case ftSigned3:
    case ftSigned4: {
        unsigned decimals = AmountDecimals(field.Type);
        if (field.Width < decimals + 2) return false;
        unsigned whole = field.Width - decimals - 1;
        // The leading position stays blank if whole exceeds 1: width 10, two decimals and value
        // 12345 give units 1763 and "   1763.45".
        unsigned long long units = (value / 7) % PowerOfTen(whole > 1 ? whole - 1 : 0);
        unsigned long long fraction = value % PowerOfTen(decimals);
        std::snprintf(text, ColumnRoom, "%*llu.%0*llu", static_cast<int>(whole), units,
                      static_cast<int>(decimals), fraction);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void SimSyntheticRecord(const TSimTable& table, std::uint64_t number, std::string& record)
{
    record = table.EmptyRecord();
    const std::size_t keyEnd = table.Sizes()[0];
    char text[ColumnRoom];
    std::size_t index = 0;
    for (const TSimField& field : table.Fields()) {
        bool key = field.Offset == 0 && keyEnd != 0;
        // Field index 2 of record 10 gets 10 * 7 + 2 = 72; skipped fields count in index too.
        std::uint64_t value = key ? number : number * (2 * index + 3) + index;
        ++index;
        if (field.Offset < keyEnd && !key) continue; // further key fields stay empty
        if (!Column(field, number, value, text)) continue;
        TShortStr bytes;
        // A failed or odd-sized encoding must not be copied, as it could spill into the next
        // field.
        if (EncodeField(field.Type, std::string_view(text, field.Width), field.Size, field.Width, bytes) &&
            bytes.Length() == field.Size) {
            std::memcpy(record.data() + field.Offset, bytes.Data(), field.Size);
        }
    }
}

} // namespace vartoki

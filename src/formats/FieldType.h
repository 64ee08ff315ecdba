#pragma once
// Field types of the register's records and the compiled field descriptor.

#include <cstddef>
#include <cstdint>

namespace vartoki {

enum TFieldType : std::uint8_t {
    ftHex = 0,        // H, h
    ftBits = 1,       // B
    ftText = 2,       // A
    ftBcd = 3,        // U
    ftSignedBcd = 4,  // S
    ftAmount2 = 5,    // P
    ftSigned2 = 6,    // 2
    ftSigned3 = 7,    // 3
    ftEmpty = 8,      // E
    ftSigned4 = 9,    // 4
    ftAmount3 = 10,   // R
    ftAmount4 = 11,   // V
    ftAmount6 = 12,   // X
    ftBinary = 13,    // D
    ftCode = 14,      // K
    ftFiller = 15,    // .
    ftReversed2 = 16, // n
    ftSkip = 255      // *: parsed, never compiled
};

// Types that have converters: 0 .. FieldTypeCount - 1.
constexpr std::size_t FieldTypeCount = 17;

// Digits after the point of each type's text, by type: the amounts (P R V X)
// and the signed amounts (2 3 4); 0 for every other type.
constexpr std::uint8_t AmountDecimalsTable[FieldTypeCount] = {0, 0, 0, 0, 0, 2, 2, 3, 0,
                                                              4, 3, 4, 6, 0, 0, 0, 0};
constexpr unsigned AmountDecimals(TFieldType type)
{
    return type < FieldTypeCount ? AmountDecimalsTable[type] : 0;
}
static_assert(AmountDecimals(ftAmount2) == 2 && AmountDecimals(ftSigned3) == 3 &&
              AmountDecimals(ftAmount6) == 6);

// One field token of a compiled layout: RepeatCount fields of the same kind.
struct TFieldDesc {
    std::uint8_t RepeatCount = 0;
    TFieldType Type = ftHex;
    std::uint8_t ByteSize = 0;
    std::uint8_t TextWidth = 0;

    friend bool operator==(const TFieldDesc&, const TFieldDesc&) = default;
};
static_assert(sizeof(TFieldDesc) == 4);

} // namespace vartoki

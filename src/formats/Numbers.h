#pragma once
// Conversions between binary integers, decimal and hexadecimal digit strings.
// Parsers never reject a character: an unexpected one counts as a 0 digit.

#include <cstdint>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

std::int32_t DecStrToInt(const TShortStr& text);
std::int32_t HexStrToInt(const TShortStr& text);
// HexStrToInt of a parameter value (/T, /M) that may be written in lower case:
// 'a'..'f' count as 'A'..'F'.
std::int32_t HexParamToInt(const TShortStr& text);
// A number column of a data file: leading blanks, then one or more digits and
// nothing else. False for any other text (the value is then 0).
bool DecColumnToInt(std::string_view column, std::int32_t& value);
// Packs pairs of hex digits into bytes in place; capacity limits the "0" added to an odd length.
void HexToBytes(TShortStr& text, std::size_t capacity = TShortStr::MaxLength);
// Width >= 0: exactly width digits (cut or zero-padded); negative: free width.
TShortStr IntToHexStr(std::int32_t value, int width);
TShortStr IntToDecStr(std::int32_t value, int width);
// Big-endian bytes to an integer; only the last four bytes count.
std::int32_t BytesToInt(const TShortStr& bytes);
void SwapBlocks(void* a, void* b, std::uint8_t count);
inline std::int32_t MinInt(std::int32_t a, std::int32_t b)
{
    return b > a ? a : b;
}

// Digit values: '0'..'9' and 'A'..'F' give their value, every other byte 0.
std::uint8_t HexValue(std::uint8_t c);
std::uint8_t DecValue(std::uint8_t c);
inline bool IsDecDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}
inline bool IsHexDigit(std::uint8_t c)
{
    return IsDecDigit(c) || (c >= 'A' && c <= 'F');
}

} // namespace vartoki

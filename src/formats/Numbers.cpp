/*
 * Converts between integers and digit text or raw bytes. Parsing looks characters up in 256-entry
 * tables built at compile time, so a stray character needs no branch of its own in the
 * accumulating loops. Parsed values grow in unsigned 32-bit arithmetic, which wraps instead of
 * overflowing, and are cast to signed at the end. Formatting goes the other way and fills a local
 * buffer from its last digit backwards.
 */
#include <vartoki/formats/Numbers.h>

#include <array>
#include <cstring>

namespace vartoki {

namespace {

constexpr std::array<std::uint8_t, 256> MakeHexValues()
{
    // Zero-filled, so a byte that is no digit reads as 0; 256 entries cover every value a byte can
    // have.
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}

constexpr std::array<std::uint8_t, 256> MakeDecValues()
{
    std::array<std::uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c)
        table[c] = static_cast<std::uint8_t>(c - '0');
    return table;
}

constexpr std::array<std::uint8_t, 256> HexValues = MakeHexValues();
constexpr std::array<std::uint8_t, 256> DecValues = MakeDecValues();
constexpr char HexChars[] = "0123456789ABCDEF";

// Accepts G to Z as well, so HexStrToInt keeps such a trailing letter as a 0 digit: "1G" gives 16,
// while "1 " gives 1.
bool IsUpperAlnum(std::uint8_t c)
{
    return IsDecDigit(c) || (c >= 'A' && c <= 'Z');
}

} // namespace

std::uint8_t HexValue(std::uint8_t c)
{
    return HexValues[c];
}
std::uint8_t DecValue(std::uint8_t c)
{
    return DecValues[c];
}

std::int32_t DecStrToInt(const TShortStr& text)
{
    // Only trailing non-digits are dropped; one further in still takes a decimal place, so "12 "
    // gives 12 but "1 2" gives 102. Text without a digit gives 0.
    std::size_t n = text.Length();
    while (n != 0 && !IsDecDigit(text.Byte(n - 1)))
        --n;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 10u + DecValues[text.Byte(i)];
    return static_cast<std::int32_t>(value);
}

std::int32_t HexStrToInt(const TShortStr& text)
{
    std::size_t n = text.Length();
    while (n != 0 && !IsUpperAlnum(text.Byte(n - 1)))
        --n;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value * 16u + HexValues[text.Byte(i)];
    return static_cast<std::int32_t>(value);
}

std::int32_t HexParamToInt(const TShortStr& text)
{
    TShortStr upper = text;
    for (std::size_t i = 0; i < upper.Length(); ++i) {
        if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    return HexStrToInt(upper);
}

bool DecColumnToInt(std::string_view column, std::int32_t& value)
{
    value = 0;
    std::size_t i = 0;
    while (i < column.size() && column[i] == ' ')
        ++i;
    if (i == column.size()) return false;
    std::uint32_t number = 0;
    // From the first non-blank on, every character must be a digit, so a trailing blank fails too;
    // the result is stored only after the whole column has passed.
    for (; i < column.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(column[i]);
        if (!IsDecDigit(c)) return false;
        number = number * 10u + DecValues[c];
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

void HexToBytes(TShortStr& text, std::size_t capacity)
{
    std::size_t limit = capacity < TShortStr::MaxLength ? capacity : TShortStr::MaxLength;
    // An odd last digit becomes the high half of a byte: "ABC" turns into AB C0. With no room for
    // the "0", the halving below drops that digit instead.
    if (text.Length() % 2 != 0 && text.Length() < limit) text.Append('0');
    std::size_t pairs = text.Length() / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        auto high = HexValues[text.Byte(2 * i)];
        auto low = HexValues[text.Byte(2 * i + 1)];
        // Packing in place works because byte i lands at or before the pair just read, never on
        // one still to come.
        text[i] = static_cast<char>(high * 16 + low);
    }
    text.SetLength(pairs);
}

TShortStr IntToHexStr(std::int32_t value, int width)
{
    char digits[TShortStr::MaxLength];
    auto bits = static_cast<std::uint32_t>(value);
    if (width >= 0) {
        std::size_t n = static_cast<std::size_t>(width) < TShortStr::MaxLength
                            ? static_cast<std::size_t>(width)
                            : TShortStr::MaxLength;
        // Takes the lowest digits first, so a narrow width cuts at the left: 300 (hex 12C) in
        // width 2 gives "2C".
        for (std::size_t i = n; i > 0; --i) {
            digits[i - 1] = HexChars[bits & 0xFu];
            bits >>= 4;
        }
        return TShortStr(std::string_view(digits, n));
    }
    // Free width: a negative value shows its 32-bit two's complement pattern.
    std::size_t pos = sizeof digits;
    do {
        digits[--pos] = HexChars[bits & 0xFu];
        bits >>= 4;
    } while (bits != 0);
    return TShortStr(std::string_view(digits + pos, sizeof digits - pos));
}

TShortStr IntToDecStr(std::int32_t value, int width)
{
    char digits[TShortStr::MaxLength];
    bool negative = value < 0;
    // Negating in unsigned arithmetic also holds for the smallest value, whose magnitude
    // 2147483648 has no signed 32-bit form.
    std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (width >= 0) {
        std::size_t n = static_cast<std::size_t>(width) < TShortStr::MaxLength
                            ? static_cast<std::size_t>(width)
                            : TShortStr::MaxLength;
        for (std::size_t i = n; i > 0; --i) {
            digits[i - 1] = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        }
        // A negative value keeps its sign in the first place rather than showing stray digits.
        if (negative && n > 0) digits[0] = '-';
        return TShortStr(std::string_view(digits, n));
    }
    std::size_t pos = sizeof digits;
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (negative) digits[--pos] = '-';
    return TShortStr(std::string_view(digits + pos, sizeof digits - pos));
}

std::int32_t BytesToInt(const TShortStr& bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.Length(); ++i)
        value = (value << 8) | bytes.Byte(i);
    return static_cast<std::int32_t>(value);
}

void SwapBlocks(void* a, void* b, std::uint8_t count)
{
    if (count == 0) return;
    // Large enough for the highest count a byte can hold; the two blocks must not overlap, as
    // memcpy requires.
    unsigned char temp[255];
    std::memcpy(temp, a, count);
    std::memcpy(a, b, count);
    std::memcpy(b, temp, count);
}

} // namespace vartoki

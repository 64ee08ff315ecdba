/*
 * Converts bytes and numbers to hexadecimal text and back. The decoders differ in strictness:
 * SimHexBytes tests each digit through SimHexDigit, while SimHexValue tests nothing and relies on
 * a prior SimIsHex.
 */
#include <vartoki/sim/line/SimHex.h>

#include <algorithm>
#include <cstdio>

#include <vartoki/formats/Numbers.h>

namespace vartoki {

std::string SimHex(std::string_view bytes)
{
    std::string text;
    text.reserve(2 * bytes.size());
    for (char c : bytes) {
        text += SimHex2(static_cast<std::uint8_t>(c));
    }
    return text;
}

std::string SimHex2(std::uint8_t value)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[value >> 4], Digits[value & 0x0F]};
}

std::string SimHexText(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

int SimHexDigit(char c)
{
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (!IsHexDigit(static_cast<std::uint8_t>(c))) return -1;
    return HexValue(static_cast<std::uint8_t>(c));
}

bool SimHexBytes(std::string_view hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) return false;
    // An odd count leaves bytes as it was, but a bad digit found further on leaves it resized and
    // partly filled, so its content means nothing after false.
    bytes.assign(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int high = SimHexDigit(hex[2 * i]);
        int low = SimHexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool SimIsHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsHexDigit(static_cast<std::uint8_t>(c)); });
}

unsigned SimHexValue(std::string_view digits)
{
    unsigned value = 0;
    for (char c : digits) {
        // "1F" gives 1, then 1 * 16 + 15 = 31; an empty text gives 0.
        value = value * 16 + HexValue(static_cast<std::uint8_t>(c));
    }
    return value;
}

} // namespace vartoki

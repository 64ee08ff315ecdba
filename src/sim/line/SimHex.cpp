#include "sim/line/SimHex.h"

namespace vartoki {

std::string SimHex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

int SimHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool SimHexBytes(std::string_view hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) return false;
    bytes.assign(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int high = SimHexDigit(hex[2 * i]);
        int low = SimHexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

} // namespace vartoki

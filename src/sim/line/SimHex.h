#pragma once
// Hexadecimal text of the simulator's own files and answers: upper-case
// digits out; in, either case where the text is the simulator's own (state
// file, options) and upper case only where it comes from the PC.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

// Two upper-case digits per byte.
std::string SimHex(std::string_view bytes);
// Two upper-case digits.
std::string SimHex2(std::uint8_t value);
// value in exactly digits upper-case digits, zero-padded (more when it does not fit).
std::string SimHexText(unsigned value, int digits);
// The value of one digit of either case, -1 for any other character.
int SimHexDigit(char c);
// The bytes of pairs of digits of either case; false for an odd count or a non-digit.
bool SimHexBytes(std::string_view hex, std::string& bytes);
// Every character is one of 0-9 and A-F (true for an empty text): the PC's hex fields.
bool SimIsHex(std::string_view text);
// The value of digits that pass SimIsHex.
unsigned SimHexValue(std::string_view digits);

} // namespace vartoki

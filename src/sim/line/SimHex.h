#pragma once
// Hexadecimal text of the simulator's own files and answers: upper-case
// digits out, either case in.

#include <string>
#include <string_view>

namespace vartoki {

// Two upper-case digits per byte.
std::string SimHex(std::string_view bytes);
// The value of one digit of either case, -1 for any other character.
int SimHexDigit(char c);
// The bytes of pairs of digits; false for an odd count or a non-digit.
bool SimHexBytes(std::string_view hex, std::string& bytes);

} // namespace vartoki

#pragma once
// The register's side of the line framing: control characters, check sum,
// message frames and the selection sequence.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

namespace simchar {
constexpr std::uint8_t Stx = 0x02;
constexpr std::uint8_t Eot = 0x04;
constexpr std::uint8_t Enq = 0x05;
constexpr std::uint8_t Ack = 0x06;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Nak = 0x15;
} // namespace simchar

// Two's complement modulo 256 of the byte sum of seq and text.
std::uint8_t SimCheckSum(char seq, std::string_view text);
// STX, seq, text, check digits, CR; damaged: the check digits are wrong.
std::string SimFrame(char seq, std::string_view text, bool damaged = false);
// EOT EOT EOT, the number in 6 digits, ENQ.
std::string SimSelection(std::uint32_t number);
// '0'..'9' cyclically.
char SimNextSeq(char seq);

// A received message after its STX: seq, text, two check digits, CR.
// Fills seq and text and returns true when the frame and its check sum are good.
bool SimParseMessage(std::string_view body, char& seq, std::string& text);

} // namespace vartoki

#pragma once
// Which picture of the history bar stands for a mark code.

#include <cstdint>

namespace vartoki {

// Icons of the history bar.
constexpr int HistoryIconCount = 17;
constexpr int IconCursor = 0; // the cell after the newest mark
constexpr int IconOther = 1;  // any code without a picture of its own
constexpr int IconSentShift = 6;

// Low byte: STX 2, CR 3, EOT 4, ENQ 5, ACK 6, NAK 7, DTR/RTS off 15, on 16,
// anything else 1; a sent byte (high byte 9) moves on by 6, modulo 17.
int HistoryIcon(std::uint16_t code);

} // namespace vartoki

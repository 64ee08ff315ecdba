#pragma once
// The 17 pictures of the history bar, drawn in code: 16 x 16 pixels on white.
//
//   0      the cursor, a black arrow
//   1      any other mark, a grey dot
//   2..7   received STX, CR, EOT, ENQ, ACK, NAK: a letter (S R E Q A N) in a
//          coloured frame (7 also stands for a sent byte without a letter)
//   8..13  sent STX, CR, EOT, ENQ, ACK, NAK: the white letter on a filled tile
//   14     unused, a pale dotted frame
//   15, 16 DTR or RTS switched off (falling edge) or on (rising edge)

#include <vector>

#include <QColor>
#include <QImage>

namespace vartoki {

constexpr int HistoryIconSize = 16;

std::vector<QImage> DrawHistoryIcons();

// The colour of the byte an icon stands for (the tile of a sent byte, the
// frame of a received one); black for the icons without a byte.
QColor HistoryIconColour(int icon);

} // namespace vartoki

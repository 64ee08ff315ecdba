/*
 * Paints the history bar's pictures from rectangles and one polygon. DrawHistoryIcons makes one
 * image per icon number and returns them in that order, so an icon's number is its index in the
 * list. The letter and colour tables share one byte order, and both public functions reach it
 * through (icon - 2) % 6, so tables and numbering must change together.
 */
#include "frontends/window/HistoryIcons.h"

#include <array>

#include <QPainter>
#include <QPolygon>

#include <vartoki/base/HistoryIcon.h>

namespace vartoki {

namespace {

// Letters of 3 x 5 pixels, one row a string, drawn twice the size.
using TGlyph = std::array<const char*, 5>;
constexpr TGlyph LetterS = {".##", "#..", ".#.", "..#", "##."};
constexpr TGlyph LetterR = {"##.", "#.#", "##.", "#.#", "#.#"};
constexpr TGlyph LetterE = {"###", "#..", "##.", "#..", "###"};
constexpr TGlyph LetterQ = {".#.", "#.#", "#.#", ".#.", "..#"};
constexpr TGlyph LetterA = {".#.", "#.#", "###", "#.#", "#.#"};
constexpr TGlyph LetterN = {"##.", "#.#", "#.#", "#.#", "#.#"};

// STX, CR, EOT, ENQ, ACK, NAK.
constexpr std::array<const TGlyph*, 6> Letters = {&LetterS, &LetterR, &LetterE, &LetterQ, &LetterA, &LetterN};
const std::array<QColor, 6> ByteColours = {QColor(0x2E, 0x7D, 0x32), QColor(0x45, 0x5A, 0x64),
                                           QColor(0xC6, 0x28, 0x28), QColor(0xE6, 0x51, 0x00),
                                           QColor(0x15, 0x65, 0xC0), QColor(0x6A, 0x1B, 0x9A)};

// Each glyph pixel becomes a 2 x 2 block counted from (5, 3), so a letter covers x 5 to 10 and y 3
// to 12.
void DrawLetter(QPainter& painter, const TGlyph& glyph, const QColor& colour)
{
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            if (glyph[row][column] == '#') painter.fillRect(5 + column * 2, 3 + row * 2, 2, 2, colour);
}

// Sent: filled with the byte's colour, the letter white. Received: a light
// tint of the colour, the letter in the colour itself; the two differ at a
// glance also at 16 pixels.
void DrawByte(QPainter& painter, int byte, bool sent)
{
    // byte must be 0 to 5, as it indexes both tables directly.
    const QColor& colour = ByteColours[byte];
    if (sent) {
        painter.fillRect(1, 1, 14, 14, colour);
        DrawLetter(painter, *Letters[byte], Qt::white);
    } else {
        // Each channel is squeezed into 0.8 to 1.0, which keeps the tint pale: the red of STX,
        // 0x2E or 0.18, becomes about 0.84.
        QColor tint = QColor::fromRgbF(0.8f + 0.2f * colour.redF(), 0.8f + 0.2f * colour.greenF(),
                                       0.8f + 0.2f * colour.blueF());
        painter.fillRect(1, 1, 14, 14, tint);
        DrawLetter(painter, *Letters[byte], colour.darker(120));
    }
}

void DrawEdge(QPainter& painter, bool rising)
{
    QColor colour = rising ? QColor(0x2E, 0x7D, 0x32) : QColor(0x8D, 0x1E, 0x1E);
    // y grows downwards, so 12 is the low level and 3 the high one; the upright at x 7 and 8 joins
    // them.
    int before = rising ? 12 : 3;
    int after = rising ? 3 : 12;
    painter.fillRect(1, before, 7, 2, colour);
    painter.fillRect(7, 3, 2, 11, colour);
    painter.fillRect(8, after, 7, 2, colour);
}

} // namespace

QColor HistoryIconColour(int icon)
{
    // Received and sent icons repeat the same six bytes: 3 and 9 both give index 1, CR.
    if (icon >= 2 && icon <= 13) return ByteColours[(icon - 2) % 6];
    return Qt::black;
}

std::vector<QImage> DrawHistoryIcons()
{
    std::vector<QImage> icons;
    for (int icon = 0; icon < HistoryIconCount; ++icon) {
        QImage image(HistoryIconSize, HistoryIconSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (icon == IconCursor) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawPolygon(QPolygon({QPoint(4, 2), QPoint(12, 8), QPoint(4, 14)}));
        } else if (icon == IconOther) {
            painter.fillRect(6, 6, 4, 4, QColor(0x75, 0x75, 0x75));
        } else if (icon <= 13) {
            // Only 2 to 13 get here; 10 gives index 2 and sent, the filled EOT tile.
            DrawByte(painter, (icon - 2) % 6, icon >= 8);
        } else if (icon == 14) {
            for (int i = 1; i < 15; i += 3) {
                painter.fillRect(i, 1, 1, 1, Qt::lightGray);
                painter.fillRect(i, 14, 1, 1, Qt::lightGray);
                painter.fillRect(1, i, 1, 1, Qt::lightGray);
                painter.fillRect(14, i, 1, 1, Qt::lightGray);
            }
        } else {
            DrawEdge(painter, icon == 16);
        }
        // Painting must be finished before the image is copied into the list.
        painter.end();
        icons.push_back(image);
    }
    return icons;
}

} // namespace vartoki

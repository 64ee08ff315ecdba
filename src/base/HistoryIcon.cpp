/*
 * Picks a history picture from the low byte of a code, then shifts it if the high byte marks a
 * sent byte.
 */
#include <vartoki/base/HistoryIcon.h>

#include <vartoki/base/Display.h>

namespace vartoki {

int HistoryIcon(std::uint16_t code)
{
    int icon = IconOther;
    switch (code & 0xFF) {
    case 0x02:
        icon = 2;
        break;
    case 0x04:
        icon = 4;
        break;
    case 0x05:
        icon = 5;
        break;
    case 0x06:
        icon = 6;
        break;
    case 0x0D:
        icon = 3;
        break;
    case 0x15:
        icon = 7;
        break;
    case 0x41:
    case 0x42:
        icon = 15;
        break;
    case 0x61:
    case 0x62:
        icon = 16;
        break;
    default:
        break;
    }
    // 0x0906 gives 6 + 6 = 12, while 0x0E06 stays 6; the modulo keeps the index below
    // HistoryIconCount.
    if ((code >> 8) == (MarkSent >> 8)) icon = (icon + IconSentShift) % HistoryIconCount;
    return icon;
}

} // namespace vartoki

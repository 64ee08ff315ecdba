/*
 * Converts the header text to TSimHeader and back; both functions rely on the same fixed positions
 * and must change together.
 */
#include <vartoki/sim/files/SimHeader.h>

#include <vartoki/sim/line/SimHex.h>

namespace vartoki {

bool SimParseHeader(std::string_view text, TSimHeader& h)
{
    // The length test comes first and keeps the fixed positions below in range. On failure h is
    // left untouched.
    if (text.size() != SimHeaderLength || text.substr(0, 6) != "/HDR1/" || !SimIsHex(text.substr(6)))
        return false;
    h.File = static_cast<std::uint8_t>(SimHexValue(text.substr(6, 2)));
    h.Ram = static_cast<std::uint8_t>(SimHexValue(text.substr(8, 2)));
    h.Count = static_cast<std::uint16_t>(SimHexValue(text.substr(10, 4)));
    // Characters 14 to 19 are skipped whatever their digits; SimBuildHeader writes zeros there.
    h.Block = static_cast<std::uint8_t>(SimHexValue(text.substr(20, 2)));
    h.Blocks = static_cast<std::uint8_t>(SimHexValue(text.substr(22, 2)));
    // Two digits per group: group 0 at 24, group 47 at 118, ending at 120.
    for (std::size_t g = 0; g < GroupCount; ++g)
        h.Sizes[g] = static_cast<std::uint8_t>(SimHexValue(text.substr(24 + 2 * g, 2)));
    return true;
}

std::string SimBuildHeader(const TSimHeader& h)
{
    std::string text = "/HDR1/" + SimHex2(h.File) + SimHex2(h.Ram) + SimHexText(h.Count, 4) + "00" +
                       SimHexText(0, 4) + SimHex2(h.Block) + SimHex2(h.Blocks);
    for (std::uint8_t size : h.Sizes)
        text += SimHex2(size);
    return text;
}

} // namespace vartoki

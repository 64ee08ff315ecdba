/*
 * Converts between THdrRecord and the text of a header, "/HDR1/" followed by fixed-width
 * hexadecimal fields. The model variant sets the number of group sizes and with it the one length
 * ParseHdr accepts. ParseHdrText puts a size limit in front of ParseHdr for text still in the
 * receive buffer.
 */
#include <vartoki/protocol/HdrRecord.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/link/ByteBuffer.h>

namespace vartoki {

namespace {

constexpr std::size_t HdrFieldsLength = 24; // "/HDR1/" and the fixed-width fields before the group sizes
constexpr std::size_t MaxHdrText = 250;

std::uint32_t HexAt(const TShortStr& s, std::size_t pos, std::size_t count)
{
    return static_cast<std::uint32_t>(HexStrToInt(s.Sub(pos, count)));
}

} // namespace

std::size_t HdrGroupCount(std::uint8_t modelVariant)
{
    return modelVariant == 0 ? 16 : GroupCount;
}

std::size_t HdrLength(std::uint8_t modelVariant)
{
    // Variant 0 gives 24 + 2 * 16 = 56 characters.
    return HdrFieldsLength + 2 * HdrGroupCount(modelVariant);
}

TShortStr BuildHdr(const THdrRecord& h, std::uint8_t modelVariant)
{
    TShortStr s("/HDR1/");
    s += IntToHexStr(h.A, 2);
    s += IntToHexStr(h.B, 2);
    s += IntToHexStr(h.C, 4);
    s.Append("00");
    s += IntToHexStr(h.D, 4);
    s += IntToHexStr(h.E, 2);
    s += IntToHexStr(h.F, 2);
    std::size_t groups = HdrGroupCount(modelVariant);
    for (std::size_t i = 0; i < groups; ++i)
        s += IntToHexStr(h.GroupSizes[i], 2);
    return s;
}

bool ParseHdr(const TShortStr& s, THdrRecord& h, std::uint8_t modelVariant)
{
    if (s.Length() != HdrLength(modelVariant)) return false;
    // The length is known by now, so substr(6) cannot throw. The two digits at 14, written as "00"
    // by BuildHdr, must be hexadecimal too but are not stored.
    if (!IsHexText(s.View().substr(6))) return false;
    std::uint8_t a = static_cast<std::uint8_t>(HexAt(s, 6, 2));
    std::uint8_t b = static_cast<std::uint8_t>(HexAt(s, 8, 2));
    // Exactly one of A and B must be nonzero. h is written only after this last check, so a
    // refused text leaves it unchanged.
    if ((a == 0) == (b == 0)) return false;
    h.A = a;
    h.B = b;
    h.C = static_cast<std::uint16_t>(HexAt(s, 10, 4));
    h.D = static_cast<std::uint16_t>(HexAt(s, 16, 4));
    h.E = static_cast<std::uint8_t>(HexAt(s, 20, 2));
    h.F = static_cast<std::uint8_t>(HexAt(s, 22, 2));
    // Entries beyond the groups read below must not keep sizes from an earlier use of h.
    h.GroupSizes.fill(0);
    std::size_t groups = HdrGroupCount(modelVariant);
    for (std::size_t i = 0; i < groups; ++i)
        h.GroupSizes[i] = static_cast<std::uint8_t>(HexAt(s, HdrFieldsLength + 2 * i, 2));
    return true;
}

bool ParseHdrText(const TByteBuffer& rx, THdrRecord& h, std::uint8_t modelVariant)
{
    if (rx.Length() > MaxHdrText) return false;
    return ParseHdr(TShortStr(rx.View()), h, modelVariant);
}

bool IsHexText(std::string_view s)
{
    for (char c : s)
        if (!IsHexDigit(static_cast<std::uint8_t>(c))) return false;
    return true;
}

} // namespace vartoki

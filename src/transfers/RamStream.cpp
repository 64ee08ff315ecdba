/*
 * Turns a RAM image into message texts, and message texts back into an image. A start call sets
 * the area, the buffer and the position; then NextPiece or TakePiece is called until last comes
 * back true, the header being dealt with on the first successful call. Both directions use the
 * same position and header flag, so one object serves one transfer at a time.
 */
#include <vartoki/transfers/RamStream.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/protocol/HdrRecord.h>

namespace vartoki {

namespace {

constexpr std::size_t OffsetDigits = 4;
constexpr std::size_t FlagDigits = 2;

std::uint8_t CountWidthOf(std::uint8_t modelVariant)
{
    switch (modelVariant) {
    case 0:
    case 2:
        return 4;
    case 1:
        return 2;
    default:
        return 0;
    }
}

const TByteSet& UpperHexDigits()
{
    static const TByteSet set = [] {
        TByteSet s;
        for (int c = 0; c < 256; ++c)
            s[static_cast<std::size_t>(c)] = IsHexDigit(static_cast<std::uint8_t>(c));
        return s;
    }();
    return set;
}

} // namespace

TRamStream::TRamStream(std::uint8_t modelVariant)
    : modelVariant(modelVariant), countWidth(CountWidthOf(modelVariant))
{
}

// The buffer is borrowed, not copied, and must outlive the transfer.
bool TRamStream::Start(std::uint8_t areaNumber, std::uint8_t* image, std::uint16_t imageSize)
{
    if (areaNumber < FirstRamFile || image == nullptr || imageSize == 0) return false;
    area = areaNumber;
    data = image;
    size = imageSize;
    offset = 0;
    headerDone = false;
    return true;
}

bool TRamStream::StartSend(std::uint8_t areaNumber, std::uint8_t* image, std::uint16_t imageSize)
{
    return Start(areaNumber, image, imageSize);
}

bool TRamStream::StartReceive(std::uint8_t areaNumber, std::uint8_t* image, std::uint16_t imageSize)
{
    return Start(areaNumber, image, imageSize);
}

bool TRamStream::NextPiece(TShortStr& text, std::uint8_t maxLength, bool& last)
{
    if (!headerDone) {
        THdrRecord h;
        h.B = area;
        text = BuildHdr(h, modelVariant);
        headerDone = true;
        last = false;
        return true;
    }
    std::size_t frame = OffsetDigits + countWidth + FlagDigits;
    std::uint16_t most = MaxPieceBytes;
    // Each byte takes two digits. With a 4-digit count the frame is 10, so a maxLength of 100
    // leaves room for (100 - 10) / 2 = 45 bytes.
    if (maxLength < frame + 2u * most)
        most = static_cast<std::uint16_t>(maxLength > frame + 1 ? (maxLength - frame) / 2 : 1);
    std::uint16_t n = 0;
    // Strictly less, so an image that divides evenly ends with a full piece: 192 bytes go as 96
    // and 96, the second marked last, with no empty piece after them.
    if (offset + most < size) {
        n = most;
        last = false;
    } else {
        n = static_cast<std::uint16_t>(size - offset);
        last = true;
    }
    text = IntToHexStr(offset, static_cast<int>(OffsetDigits));
    text += IntToHexStr(n, countWidth);
    text += IntToHexStr(last ? 1 : 0, static_cast<int>(FlagDigits));
    for (std::uint16_t i = 0; i < n; ++i)
        text += IntToHexStr(data[offset + i], 2);
    offset = static_cast<std::uint16_t>(offset + n);
    return true;
}

bool TRamStream::TakePiece(const TByteBuffer& rx, bool& last)
{
    last = false;
    if (!headerDone) {
        THdrRecord h;
        if (!ParseHdrText(rx, h, modelVariant) || h.B != area || h.A != 0) return false;
        headerDone = true;
        return true;
    }
    std::size_t w = countWidth;
    std::size_t length = rx.Length();
    // Offset and flag take 6 digits, so a text no longer than w + 6 has no bytes in it.
    if (length <= w + 6 || !rx.AllInSet(0, rx.Length(), UpperHexDigits())) return false;
    std::uint32_t at = static_cast<std::uint32_t>(HexStrToInt(rx.CopyStr(0, OffsetDigits)));
    std::uint16_t n = static_cast<std::uint16_t>(
        HexStrToInt(rx.CopyStr(static_cast<std::int32_t>(OffsetDigits), static_cast<std::uint8_t>(w))));
    // Swapped before the checks below, which need the true count.
    if (lengthSwapped) n = static_cast<std::uint16_t>((n >> 8) | (n << 8));
    // Checked before the loop writes, so a refused piece leaves the image untouched; surplus
    // digits after the counted bytes are ignored.
    if (n == 0 || at + n > size || w + 6 + 2u * n > length) return false;
    std::size_t flagAt = OffsetDigits + w;
    for (std::uint32_t i = 1; i <= n; ++i) {
        // Counting i from 1 steps over the two flag digits: with w = 4 the flag is at 8 and the
        // first byte at 10.
        std::size_t pos = flagAt + 2 * i;
        data[at + i - 1] =
            static_cast<std::uint8_t>(HexStrToInt(rx.CopyStr(static_cast<std::int32_t>(pos), 2)));
    }
    offset = static_cast<std::uint16_t>(at + n);
    last = HexStrToInt(rx.CopyStr(static_cast<std::int32_t>(flagAt), FlagDigits)) != 0;
    return true;
}

} // namespace vartoki

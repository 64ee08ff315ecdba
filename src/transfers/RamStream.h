#pragma once
// The exchange's cursor over a RAM area's image: the "/HDR1/" header naming
// the area, then pieces of offset (4 hex digits), count (4 hex digits on
// this register), last flag ("00" or "01") and the bytes as hex digits.

#include <cstdint>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TByteBuffer;

class TRamStream {
  public:
    // Bytes a piece sent by the PC carries at most.
    static constexpr std::uint16_t MaxPieceBytes = 96;

    // The width of the count follows the register variant: 4 digits for
    // variants 0 and 2, 2 for variant 1, none for any other.
    explicit TRamStream(std::uint8_t modelVariant = 2);

    // Both refuse an area of BF or below, a null image and a size of 0.
    bool StartSend(std::uint8_t area, std::uint8_t* data, std::uint16_t size);
    bool StartReceive(std::uint8_t area, std::uint8_t* data, std::uint16_t size);

    // The header first, then the image from its start in pieces of at most
    // 96 bytes (fewer when maxLength cannot hold them); last marks the final piece.
    bool NextPiece(TShortStr& text, std::uint8_t maxLength, bool& last);
    // The header (A = 0, B = the area) first, then pieces in any order, each
    // written at its own offset; refuses a piece beyond the image, without
    // bytes, shorter than its count or with a character that is not an
    // upper-case hex digit.
    bool TakePiece(const TByteBuffer& rx, bool& last);

    // The register sends the count with its two bytes exchanged ("6000" is 96).
    void SetLengthSwapped(bool swapped) { lengthSwapped = swapped; }
    bool LengthSwapped() const { return lengthSwapped; }
    std::uint8_t CountWidth() const { return countWidth; }

  private:
    bool Start(std::uint8_t area, std::uint8_t* data, std::uint16_t size);

    std::uint8_t area = 0;
    std::uint8_t* data = nullptr;
    std::uint16_t size = 0;
    std::uint16_t offset = 0;
    bool headerDone = false;
    std::uint8_t modelVariant;
    std::uint8_t countWidth;
    bool lengthSwapped = false;
};

} // namespace vartoki

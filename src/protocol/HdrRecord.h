#pragma once
// The "/HDR1/" file header inside a message.

#include <cstdint>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/GroupSizes.h>

namespace vartoki {

class TByteBuffer;

struct THdrRecord {
    std::uint8_t A = 0;  // table file number
    std::uint8_t B = 0;  // RAM area number
    std::uint16_t C = 0; // record count parameter
    std::uint16_t D = 0;
    std::uint8_t E = 0; // block number
    std::uint8_t F = 0;
    TGroupSizes GroupSizes{};
};

// Expected header length and count of group sizes by ModelVariant.
std::size_t HdrLength(std::uint8_t modelVariant);
std::size_t HdrGroupCount(std::uint8_t modelVariant);

TShortStr BuildHdr(const THdrRecord& h, std::uint8_t modelVariant = 2);
bool ParseHdr(const TShortStr& s, THdrRecord& h, std::uint8_t modelVariant = 2);
bool ParseHdrText(const TByteBuffer& rx, THdrRecord& h, std::uint8_t modelVariant = 2);
bool IsHexText(std::string_view s);

} // namespace vartoki

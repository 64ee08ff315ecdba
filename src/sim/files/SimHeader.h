#pragma once
// The "/HDR1/" header of the register's file commands, 120 characters: after
// "/HDR1/" in upper-case hex the file (00 for a RAM area), the RAM area (00
// for a table file), the record count in four digits, 00 and 0000, the block,
// the highest block, then the sizes of the 48 groups.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/formats/GroupSizes.h>

namespace vartoki {

constexpr std::size_t SimHeaderLength = 120;

struct TSimHeader {
    std::uint8_t File = 0;
    std::uint8_t Ram = 0;
    std::uint16_t Count = 0;
    std::uint8_t Block = 0;
    std::uint8_t Blocks = 0;
    TGroupSizes Sizes{};
};

// False for a text of another length, without "/HDR1/" or with other than
// upper-case hex after it.
bool SimParseHeader(std::string_view text, TSimHeader& header);
std::string SimBuildHeader(const TSimHeader& header);

} // namespace vartoki

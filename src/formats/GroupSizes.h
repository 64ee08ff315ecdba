#pragma once
// Byte size of every record group of a compiled selection, by group index.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vartoki {

constexpr std::size_t GroupCount = 48;
using TGroupSizes = std::array<std::uint8_t, GroupCount>;

} // namespace vartoki

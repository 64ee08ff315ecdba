#pragma once
// What both directions of a RAM transfer take from the parameters, and the
// result codes they raise besides those of the table transfers.

#include <cstdint>

#include "base/ShortStr.h"

namespace vartoki {

class TJobContext;
class TParam;

constexpr std::uint16_t ErrFileRead = 0x1101;
constexpr std::uint16_t ErrLineNumber = 0x1150;
constexpr std::uint16_t ErrNoImage = 0x9000;
constexpr std::uint16_t ErrInitSend = 0x9001;
constexpr std::uint16_t ErrInitReceive = 0x9002;

// The layout of the area: /A when given, else the catalogue's; an empty
// layout sets 0x1204 and gives false. lengthSwapped tells whether the
// register sends the count of its pieces byte-swapped; it follows the area
// number also when /A supplies the layout.
bool RamLayoutOf(TJobContext& job, const TParam& params, std::uint8_t area, TShortStr& layout,
                 bool& lengthSwapped);

} // namespace vartoki

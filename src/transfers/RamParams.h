#pragma once
// What both directions of a RAM transfer take from the parameters.

#include <cstdint>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TJobContext;
class TParam;

// The layout of the area: /A when given, else the catalogue's; an empty
// layout sets 0x1204 and gives false. lengthSwapped tells whether the
// register sends the count of its pieces byte-swapped; it follows the area
// number also when /A supplies the layout.
bool RamLayoutOf(TJobContext& job, const TParam& params, std::uint8_t area, TShortStr& layout,
                 bool& lengthSwapped);

} // namespace vartoki

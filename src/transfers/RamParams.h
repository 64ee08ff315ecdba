#pragma once
// What both directions of a RAM transfer take from the parameters.

#include <cstdint>
#include <memory>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/ShortStr.h>
#include <vartoki/transfers/MemBlock.h>

namespace vartoki {

class TJobContext;
class TParam;
class TRamLayout;

// The layout of the area: /A when given, else the catalogue's; an empty
// layout sets 0x1204 and gives false. lengthSwapped tells whether the
// register sends the count of its pieces byte-swapped; it follows the area
// number also when /A supplies the layout.
bool RamLayoutOf(TJobContext& job, const TParam& params, std::uint8_t area, TShortStr& layout,
                 bool& lengthSwapped);
// RamLayoutOf compiled, with an image of the area's size: 0x1304 for a layout
// that does not compile, 0x9000 for an image that cannot be had; false then.
bool RamAreaOf(TJobContext& job, const TParam& params, std::uint8_t area, TRamLayout& layout,
               std::unique_ptr<TMemBlock>& image, bool& lengthSwapped);

} // namespace vartoki

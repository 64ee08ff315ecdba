/*
 * Chooses the layout text of a RAM area, compiles it and creates an image of the size it
 * describes. The steps depend on each other: the size is known only after compiling, and each
 * failure sets its own error and ends the chain.
 */
#include <vartoki/transfers/RamParams.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/RamLayout.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

bool RamLayoutOf(TJobContext& job, const TParam& params, std::uint8_t area, TShortStr& layout,
                 bool& lengthSwapped)
{
    // The lookup runs for /A too: the byte order belongs to the area, not to the layout's source.
    TShortStr catalogue = LookupLayout(area, params.IsSet('8'), params.IsSet('2'), lengthSwapped);
    layout = params.IsSet('A') ? params.GetValue('A') : catalogue;
    if (layout.Empty()) return job.Errors().Refuse(ErrNoSelection);
    return true;
}

bool RamAreaOf(TJobContext& job, const TParam& params, std::uint8_t area, TRamLayout& layout,
               std::unique_ptr<TMemBlock>& image, bool& lengthSwapped)
{
    TShortStr text;
    if (!RamLayoutOf(job, params, area, text, lengthSwapped)) return false;
    if (!layout.Compile(text)) return job.Errors().Refuse(ErrBadSelection);
    // Create also gives none for a size of 0 or above 61440, so such a layout ends in ErrNoMemory
    // too.
    image = TMemBlock::Create(layout.TotalSize());
    if (!image) return job.Errors().Refuse(ErrNoMemory);
    return true;
}

} // namespace vartoki

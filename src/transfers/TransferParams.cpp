/*
 * Turns raw parameter values into what the transfer tasks work with. The numbers are read as
 * hexadecimal and cut to one byte, and the selection is compiled against the layout looked up for
 * that file number, so the file number has to be known first. A missing or unusable value is
 * refused through the job's error object, whose answer becomes the return value.
 */
#include <vartoki/transfers/TransferParams.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

std::uint8_t CommandNumberOf(const TParam& params)
{
    return params.IsSet('M') ? static_cast<std::uint8_t>(HexParamToInt(params.GetValue('M'))) : 0;
}

bool FileNumberOf(TJobContext& job, const TParam& params, std::uint8_t& fileNumber)
{
    if (!params.IsSet('T')) return job.Errors().Refuse(ErrNoFileNumber);
    // The cast keeps the low byte: "1C0" names the same file as "C0".
    fileNumber = static_cast<std::uint8_t>(HexParamToInt(params.GetValue('T')));
    return true;
}

TShortStr FileNumberText(const TParam& params)
{
    TShortStr text = params.GetValue('T');
    for (std::size_t i = 0; i < text.Length(); ++i) {
        // Characters outside a to f stay as they are; "c0" becomes "C0".
        if (text[i] >= 'a' && text[i] <= 'f') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
    return text;
}

bool CompileSelection(TJobContext& job, const TParam& params, std::uint8_t fileNumber, TRecordLayout& layout,
                      std::uint8_t& blockDigits, TGroupSizes& groupSizes)
{
    if (!params.IsSet('A')) return job.Errors().Refuse(ErrNoSelection);
    bool ramLengthSwapped = false;
    // The lookup has to be given a swap flag, but its value is dropped here: the table files do
    // not use it.
    TShortStr catalogue = LookupLayout(fileNumber, params.IsSet('8'), params.IsSet('2'), ramLengthSwapped);
    if (!layout.Compile(params.GetValue('A'), catalogue, blockDigits, groupSizes))
        return job.Errors().Refuse(ErrBadSelection);
    return true;
}

} // namespace vartoki

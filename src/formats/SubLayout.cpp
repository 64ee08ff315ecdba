/*
 * Converts a run of fields between text columns and record bytes by applying field tokens in
 * order. Both directions share one token reader, move the caller's view past what they used and
 * append to the output, so several sub-layouts can be applied one after the other to the same line
 * or record. On failure the view and the output keep what earlier fields did to them.
 */
#include <vartoki/formats/SubLayout.h>

#include <algorithm>

#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/RecordLayout.h>

namespace vartoki {

namespace {

constexpr std::size_t TokenLength = 4;

// The next token of a sub-layout; false when it does not parse or cannot be converted.
bool NextToken(std::string_view& subLayout, TFieldDesc& desc)
{
    if (!ParseFieldToken(subLayout, desc.RepeatCount, desc.Type, desc.TextWidth, desc.ByteSize)) return false;
    subLayout.remove_prefix(TokenLength);
    return desc.Type < FieldTypeCount;
}

} // namespace

TSubLayoutResult EncodeSubLayout(std::string_view& line, std::string_view subLayout, TShortStr& bytes)
{
    while (!subLayout.empty()) {
        TFieldDesc desc;
        if (!NextToken(subLayout, desc)) return TSubLayoutResult::BadToken;
        for (std::uint8_t i = 0; i < desc.RepeatCount; ++i) {
            TShortStr field;
            if (!EncodeField(desc.Type, line.substr(0, desc.TextWidth), desc.ByteSize, desc.TextWidth, field))
                return TSubLayoutResult::BadField;
            bytes += field;
            // The last column may have no separator after it; removing more than line holds would
            // be undefined.
            if (desc.TextWidth > 0)
                line.remove_prefix(std::min<std::size_t>(desc.TextWidth + 1u, line.size()));
        }
    }
    return TSubLayoutResult::Done;
}

TSubLayoutResult DecodeSubLayout(std::string_view& record, std::string_view subLayout, TShortStr& line)
{
    while (!subLayout.empty()) {
        TFieldDesc desc;
        if (!NextToken(subLayout, desc)) return TSubLayoutResult::BadToken;
        for (std::uint8_t i = 0; i < desc.RepeatCount; ++i) {
            TShortStr text;
            if (!DecodeField(desc.Type, record.substr(0, desc.ByteSize), desc.ByteSize, desc.TextWidth, text))
                return TSubLayoutResult::BadField;
            // Done for fillers too, whose bytes are taken but leave no text.
            record.remove_prefix(std::min<std::size_t>(desc.ByteSize, record.size()));
            if (desc.TextWidth > 0) {
                line += text;
                line += ',';
            }
        }
    }
    return TSubLayoutResult::Done;
}

bool SubLayoutBytes(std::string_view subLayout, std::size_t& bytes)
{
    bytes = 0;
    while (!subLayout.empty()) {
        TFieldDesc desc;
        if (!NextToken(subLayout, desc)) return false;
        // For "1A161.01" this adds 16 and then 1, giving 17.
        bytes += std::size_t{desc.RepeatCount} * desc.ByteSize;
    }
    return true;
}

} // namespace vartoki

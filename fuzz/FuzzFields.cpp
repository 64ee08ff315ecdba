// Every field encoder and decoder on any text or bytes and any sizes.
// Input: type, byte size, text width, then the field's text or bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/formats/FieldCodec.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vartoki;
    if (size < 3) return 0;
    const auto type = static_cast<TFieldType>(data[0] % FieldTypeCount);
    const std::uint8_t byteSize = data[1];
    const std::uint8_t textWidth = data[2];
    // An empty column comes as a view without data, as a cut line gives it.
    const std::string_view in =
        size > 3 ? std::string_view(reinterpret_cast<const char*>(data + 3), size - 3) : std::string_view();

    TShortStr bytes;
    if (EncodeField(type, in, byteSize, textWidth, bytes)) {
        // An encoder gives exactly the field's bytes; their decoding, when it
        // succeeds, gives exactly the column's width.
        if (bytes.Length() != byteSize && type != ftFiller) __builtin_trap();
        TShortStr text;
        if (DecodeField(type, bytes, byteSize, textWidth, text) && text.Length() != textWidth &&
            type != ftFiller)
            __builtin_trap();
    }
    TShortStr text;
    DecodeField(type, in, byteSize, textWidth, text);
    return 0;
}

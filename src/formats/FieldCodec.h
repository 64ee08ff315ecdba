#pragma once
// Converters between a field's text column and its register bytes.
//
// Every converter checks its lengths strictly (an encoder needs exactly the
// text width, a decoder exactly the byte size, and both the relation the
// type ties between them), replaces out with its result and returns success.
// On failure out is undefined. No state, no allocation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/FieldType.h>

namespace vartoki {

// in: the column text (encoders) or the field's bytes (decoders);
// maxLength: the longest output the caller accepts (at most 255).
using TFieldConverter = bool (*)(std::string_view in, std::uint8_t byteSize, std::uint8_t textWidth,
                                 std::size_t maxLength, TShortStr& out);

// Indexed by the TFieldType code 0..16. The ftReversed2 encoder always fails.
extern const std::array<TFieldConverter, FieldTypeCount> FieldEncoders;
extern const std::array<TFieldConverter, FieldTypeCount> FieldDecoders;

// The table entries with the type checked: false for ftSkip and unknown codes.
bool EncodeField(TFieldType type, std::string_view text, std::uint8_t byteSize, std::uint8_t textWidth,
                 TShortStr& bytes, std::size_t maxLength = TShortStr::MaxLength);
bool DecodeField(TFieldType type, std::string_view bytes, std::uint8_t byteSize, std::uint8_t textWidth,
                 TShortStr& text, std::size_t maxLength = TShortStr::MaxLength);

} // namespace vartoki

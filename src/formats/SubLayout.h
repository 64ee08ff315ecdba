#pragma once
// Sub-layouts: field tokens without groups or brackets that describe a part
// of a record, applied token by token. A field with a text width has a column
// in the line (the column, then one separator); a filler has none.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

enum class TSubLayoutResult : std::uint8_t {
    Done,
    BadToken, // a token that does not parse or has no converter
    BadField  // a column that does not encode, or bytes that do not decode
};

// For each token and each repeat: the column is the first text-width
// characters of line; its bytes are appended to bytes; a field with a text
// width then removes its column and one separator from line.
TSubLayoutResult EncodeSubLayout(std::string_view& line, std::string_view subLayout, TShortStr& bytes);
// For each token and each repeat: takes the next byte-size bytes from record;
// a field with a text width appends its text and "," to line.
TSubLayoutResult DecodeSubLayout(std::string_view& record, std::string_view subLayout, TShortStr& line);
// The bytes a sub-layout describes; false for a token that does not parse.
bool SubLayoutBytes(std::string_view subLayout, std::size_t& bytes);

} // namespace vartoki

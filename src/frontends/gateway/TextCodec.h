#pragma once
// Uploaded file contents: UTF-8 text to a job's Polish-letter standard, and base64.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

// UTF-8 to the bytes of the standard (the reverse of ToUtf8). false with the
// reason for text that is not UTF-8 or holds a character the standard has no
// byte for (the line and the character are named).
bool FromUtf8(std::string_view utf8, std::uint8_t codePage, std::string& bytes, std::string& error);

// false for text that is not base64 (blanks and line breaks are allowed).
bool DecodeBase64(std::string_view text, std::string& bytes);

} // namespace vartoki

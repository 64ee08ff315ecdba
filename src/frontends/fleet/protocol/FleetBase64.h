#pragma once
// Bytes as base64 in the fleet's messages (OpenSSL's codec).

#include <string>
#include <string_view>

namespace vartoki {

std::string EncodeFleetBase64(std::string_view bytes);
// false for text that is not padded base64 without blanks.
bool DecodeFleetBase64(std::string_view text, std::string& bytes);

} // namespace vartoki

#pragma once
// The SHA-256 that names a blob.

#include <string>
#include <string_view>

namespace vartoki {

// 64 lowercase hex digits.
std::string BlobSha256(std::string_view bytes);

} // namespace vartoki

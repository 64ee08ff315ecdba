#pragma once
// The names of the fleet: shops, registers, jobs and blobs.

#include <string_view>

namespace vartoki {

// A shop: [a-z0-9][a-z0-9_-]{0,62} (also its MQTT client id and user name).
bool IsShopId(std::string_view id);
// A register: 1 to 32 of A-Z a-z 0-9 _ - (the registers file's rule).
bool IsRegisterId(std::string_view id);
// A head office's job: [A-Za-z0-9][A-Za-z0-9._-]{0,63}.
bool IsJobId(std::string_view id);
// A blob: the 64 lowercase hex digits of its SHA-256.
bool IsBlobId(std::string_view id);

} // namespace vartoki

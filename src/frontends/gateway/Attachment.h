#pragma once
// The Content-Disposition of a job's file sent as bytes.

#include <cstdint>
#include <string>

namespace vartoki {

// attachment; filename="..." with the name's printable ASCII (others as _),
// and filename*=UTF-8''... (RFC 8187) when the name has letters beyond ASCII
// (a name that is not UTF-8 is read in the job's code page).
std::string AttachmentDisposition(const std::string& name, std::uint8_t codePage);

} // namespace vartoki

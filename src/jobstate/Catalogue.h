#pragma once
// The message catalogue: every known code with its text in CP852.

#include <cstdint>
#include <span>
#include <string_view>

namespace vartoki {

struct TMessageEntry {
    std::uint16_t Code;
    std::string_view Text; // CP852
};

// The 118 entries in ascending code order.
std::span<const TMessageEntry> Catalogue();
// The CP852 text of a code; "Nieznany błąd" (CP852) for a code without an entry.
std::string_view CatalogueText(std::uint16_t code);

} // namespace vartoki

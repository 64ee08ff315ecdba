#pragma once
// The result codes in English, for people who read no Polish: what each code of
// the message catalogue means and what to do about it. The messages themselves
// stay Polish; front ends show these beside them (vartoki --explain, the docs).

#include <cstdint>
#include <span>
#include <string_view>

namespace vartoki {

struct TCodeGloss {
    std::uint16_t Code;
    std::string_view English; // what the message says, ASCII
    std::string_view Action;  // what to do, ASCII
};

// One entry for every code of the catalogue, in the same order.
std::span<const TCodeGloss> CodeGlosses();
// The entry of a code; null for a code the catalogue does not list.
const TCodeGloss* FindCodeGloss(std::uint16_t code);

} // namespace vartoki

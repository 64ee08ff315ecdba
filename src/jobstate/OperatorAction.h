#pragma once
// What the person at a shop's console can do about a result code, in Polish
// and English: worded for someone who runs jobs but keeps neither the line's
// settings nor the register's programming (those are the administrator's and
// the service's). The technician's wording is the code's gloss (CodeGloss.h).

#include <cstdint>
#include <string_view>

namespace vartoki {

struct TOperatorAction {
    std::string_view Polish;  // UTF-8
    std::string_view English; // ASCII
};

// The action for every code of the catalogue; null for a code it does not list.
const TOperatorAction* FindOperatorAction(std::uint16_t code);

} // namespace vartoki

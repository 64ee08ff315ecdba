#pragma once
// A failure of a bus method that becomes a D-Bus error with its own name.

#include <stdexcept>
#include <string>

namespace vartoki {

class TBusError : public std::runtime_error {
  public:
    TBusError(std::string name, const std::string& text) : std::runtime_error(text), Name(std::move(name)) {}
    std::string Name;
};

} // namespace vartoki

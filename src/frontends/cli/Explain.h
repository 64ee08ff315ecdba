#pragma once
// vartoki --explain CODE: a result code with its Polish message, its English
// meaning and what to do.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vartoki {

// A code as vartoki prints it: one to four hexadecimal digits, either case, "0x" allowed.
std::optional<std::uint16_t> ParseResultCode(std::string_view text);

// "1100 Błąd otwarcia pliku\nEnglish: ...\nWhat to do: ...\n" (UTF-8); known: the
// catalogue lists the code.
std::string ExplainText(std::uint16_t code, bool& known);

} // namespace vartoki

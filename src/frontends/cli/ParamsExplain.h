#pragma once
// vartoki --explain-params PARAMS: the job a parameter text describes, in words.

#include <string>
#include <string_view>

namespace vartoki {

// Lines in UTF-8: the operation, then a line a field ("  /T31  table  Plik kasy ·
// register file: 31 Artykuły według kodu · articles by code"). known: the text
// names an operation of the module.
std::string ExplainParamsText(std::string_view params, bool& known);

} // namespace vartoki

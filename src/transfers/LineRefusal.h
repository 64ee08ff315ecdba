#pragma once
// A line of the data file that a download cannot send.

#include <cstdint>
#include <string_view>

namespace vartoki {

class TJobContext;
class TLineReader;

// Shows "Plik NAME, linia N: " and why (a CP852 text) unless quiet, then sets
// code (status check off) with the number of the reader's current line.
void RefuseLine(TJobContext& job, const TLineReader& reader, std::uint16_t code, std::string_view why);

// RefuseLine with 0x1110 for the field of the reader's current line that starts where
// rest (a tail of the line) starts: "nieprawidłowe pole 3 (kolumna 11)".
void RefuseField(TJobContext& job, const TLineReader& reader, std::string_view rest);

} // namespace vartoki

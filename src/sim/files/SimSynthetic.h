#pragma once
// Records of a register in synthetic mode: made from their number on demand,
// so that a read of any length holds no file in memory.

#include <cstdint>
#include <string>

namespace vartoki {

class TSimTable;

// Record number (from 1) of a file with the file's full layout: the first
// field of the key group A holds the number (ascending keys as long as it
// fits), text fields "Rekord " and the number, the other numeric fields
// values derived from the number and the field's position; bit fields and
// fields without a text form stay empty. The same number gives the same bytes.
void SimSyntheticRecord(const TSimTable& table, std::uint64_t number, std::string& record);

} // namespace vartoki

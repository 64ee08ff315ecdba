#pragma once
// The sub-layouts of the mixed files: register file 92 (a 14-digit code and
// 17 bytes) and register file 76 (a 6-digit number and 50 bytes) hold items
// of several records with the same key, and the bytes after the key mean
// different things in different records of an item.

#include <cstdint>
#include <string_view>

namespace vartoki {

constexpr std::uint8_t MixedCodesFile = 0x92;
constexpr std::uint8_t MixedNumbersFile = 0x76;

// File 92, group B of records 1 to 6 of an item.
constexpr std::string_view Mixed92First = "1.012h012h031D251.06";
constexpr std::string_view Mixed92Text = "1A161.01";
constexpr std::string_view Mixed92Totals = "1S1212131.05";
// Records 2 to 6 in one go when sending (85 bytes, cut into five pieces of 17).
constexpr std::string_view Mixed92Rest = "1A161.011A161.011A161.011S1212131.051.17";
// Bytes of group B in every record of file 92.
constexpr std::size_t Mixed92GroupB = 17;
// Offset in group B of record 1 of the 2-byte number stored 6 higher than its text.
constexpr std::size_t Mixed92NumberAt = 9;
constexpr std::uint16_t Mixed92NumberBias = 6;

// A record of file 92 from the seventh on, by the first byte of group B: the
// kind letter of its line followed by the sub-layout of the whole group B.
std::string_view Mixed92KindLayout(std::uint8_t firstByte);

// File 76, group B of the records of an item.
constexpr std::string_view Mixed76First = "1.021h011h031h011h022U061h011h024h011.012h021.011H161.031K141.04";
constexpr std::string_view Mixed76Skipped = "1.50";
constexpr std::string_view Mixed76Sixth = "1.0822131n131U0612131.15";
// Records from the eighth on: the type code, followed by the sub-layout of its type.
constexpr std::string_view Mixed76TypePrefix = "1h02";
// The type code every item starts with.
constexpr std::uint16_t Mixed76FirstType = 0x0001;

// The sub-layout of the 48 bytes after a record's type code.
std::string_view Mixed76TypeLayout(std::uint16_t typeCode);

} // namespace vartoki

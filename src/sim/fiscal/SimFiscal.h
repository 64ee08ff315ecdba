#pragma once
// The register's fiscal memory and its read command "/80-MM/" (or
// "/80-MM///RANGE/"), answered with numbered packets: the identity (0), two
// bitmaps with counters (1, 2), the 200-entry table of RAM resets (3 to 6) and
// one packet per daily record (7 and up). docs/simulator.md describes the
// content and the faults.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vartoki {

constexpr std::size_t SimFiscalDefaultRecords = 300;
constexpr std::size_t SimFiscalDefaultResets = 9;
// Daily records the fiscal memory holds at most.
constexpr std::size_t SimFiscalCapacity = 1830;
constexpr std::size_t SimFiscalEntries = 200;

struct TSimFiscalMemory {
    // Unique number (3 letters, 4 bytes), tax number (13 characters),
    // fiscalisation date (YY MM DD in BCD), memory version.
    std::array<std::uint8_t, 24> Identity{};
    // Bit k (most significant first): entry k of the table is used.
    std::array<std::uint8_t, 25> Used{};
    // Bit k: the reset of entry k followed a power failure.
    std::array<std::uint8_t, 25> PowerFailure{};
    // Packet 1's bytes 26-30: tax-rate tables, resets and daily records recorded.
    std::array<std::uint8_t, 5> Counters{};
    // Packet 2's bytes 26-33: tax-rate table in force, date of the last
    // record, daily records still free.
    std::array<std::uint8_t, 8> Summary{};
    // Entry k: the reset's date (YYMMDD) and the daily record it followed
    // (4 digits); "FFFFFFFFFF" when unused.
    std::array<std::string, SimFiscalEntries> Entries;
    // Daily record n at index n - 1.
    std::vector<std::array<std::uint8_t, 64>> Records;
};

// The fiscal memory of the simulated shop: records daily records from the
// fiscalisation day on (Sundays closed), resets RAM resets spread over them.
// Sales are all in tax group A, like every department of its table files;
// the last two days carry the totals of the two days of hourly totals (file 42).
TSimFiscalMemory MakeSimFiscalMemory(std::size_t records, std::size_t resets);

// One packet's text: number (4 hex digits), "00", end mark (2 hex digits), data.
std::string SimFiscalPacket(std::uint16_t number, std::uint8_t mark, std::string_view data);

} // namespace vartoki

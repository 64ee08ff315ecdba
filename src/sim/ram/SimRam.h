#pragma once
// The register's RAM areas (files C0 and up): every area of the catalogue as
// one byte image of the size its layout gives, filled at the start with the
// contents a new register comes with.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

namespace vartoki {

class TSimRam {
  public:
    // Every area of the catalogue with its factory contents.
    TSimRam();

    std::string* Find(std::uint8_t area);
    const std::string* Find(std::uint8_t area) const;
    const std::map<std::uint8_t, std::string>& Areas() const { return areas; }

  private:
    std::map<std::uint8_t, std::string> areas;
};

// Bytes of an area by its catalogue layout, 0 for a file that is no RAM area.
std::size_t SimRamSize(std::uint8_t area);
// What a new register holds in an area: every field a valid value of its
// type (numbers from the record number, the receipt header lines in D2);
// empty for a file that is no RAM area.
std::string SimRamFactoryImage(std::uint8_t area);

// State file lines "ram XX HEX...", one per area.
void WriteSimRamState(std::ostream& out, const TSimRam& ram);
// The rest of one "ram" line; false for an unknown area, a wrong size or bad digits.
bool ReadSimRamState(std::istream& items, TSimRam& ram);

} // namespace vartoki

// The layout of every register file the module knows, by file number (/T).

#include <algorithm>
#include <iterator>

#include <vartoki/formats/RecordLayout.h>

namespace vartoki {

namespace {

// Maps file numbers to layout texts in a compile-time table and finds an entry by binary search.
// Ascending() checks during the build that the numbers rise strictly, which the search in
// CatalogueLayout relies on. LayoutCatalogue gives out the whole table for callers that walk
// through it. Both functions return views of static data, so the results stay valid while the
// program runs. A new entry has to go in its numeric place.
constexpr TLayoutEntry Catalogue[] = {
    {0x01, "A(1U02)B(2U025H02)D(1P09)@I(12131309)J(12131309)"},
    {0x11, "A(1U06)B(2U025H02)D(1P09)@G(1309)I(12131309)J(12131309)"},
    {0x12, "A(1U06)B(5U06)"},
    {0x13, "A(1U06)B(5U065U06)"},
    {0x16, "A(1U02)B(1U021P095K14)"},
    {0x17, "A(1H30)B(1H28)"},
    {0x19, "A(1U02)D(1P09)I(12131309)J(12131309)O(12131309)P(12131309)"},
    {0x1F, "A(1U06)B(5U02)"},
    {0x21, "A(1H04)I(12131S06)J(12131S06)"},
    {0x31, "A(1K14)B(2U025H021U02)C(1U04)D(1P09)@G(1309)I(12131309)J(12131309)"},
    {0x32, "A(1K14)B(2U025H021U02)C(1U04)D(1P09)@I(12131309)"},
    {0x33, "A(1K14)"},
    {0x34, "A(1K14)"},
    {0x35, "A(1K14)"},
    {0x36, "A(1K14)B(5U06)"},
    {0x37, "A(1K14)B(5U02)"},
    {0x38, "A(1U02)B(1P09)I(12131309)J(12131309)Y(12131309)Z(12131309)"},
    {0x41, "A(1D12)B(1H021U04)C(1H02)E(1A08)"},
    {0x42, "2A(1H04)I(12131S06)J(12131S06)"},
    {0x43, "A(1H04)I(12131S06)"},
    {0x44, "A(1H04)I(12131S06)"},
    {0x61, "A(1U02)I(12131S06)"},
    {0x75, "B(1H14)C(1P11)G(1H06)H(1H08)I(1H32)"},
    {0x76, "A(1U06)B(1h50)"},
    {0x77, "B(1H48)"},
    {0x81, "B(2H50)"},
    {0x8F, "B(2H50)"},
    {0x92, "A(1K14)B(1H34)"},
    {0xA4, "A(1H04)B(1A08)"},
    {0xC0, "32(1H64)"},
    {0xC1, "29(1H04)"},
    {0xC2, "01(1U04)"},
    {0xC3, "68(1H04)"},
    {0xC4, "01(1217)"},
    {0xC8, "05(1U04)"},
    {0xC9, "01(1U04)"},
    {0xD0, "01(1H061U021H04)"},
    {0xD1, "15(1B08)01(4H02)04(1U04)01(1H021U02)01(1H02)01(1H021U042H02)01(1U02)"},
    {0xD2, "06(1A24)"},
    {0xD3, "02(1h71)"},
    {0xD4, "05(9H049H047H04)"},
    {0xD5, "68(1H06)"},
    {0xD7, "07(1H04)"},
    {0xD8, "04(2P071B08)04(1P091U021B08)04(1X11)04(1U02)10(1U021B08)03(1P11)01(1P07)"},
    {0xDA, "09(1R05)"},
    {0xE0, "70(1H96)70(1H96)"},
    {0xE8, "11(2H026U02)"},
    {0xEF, "80(1h64)21(1h64)"},
    {0xF9, "01(1H08)"},
};

// Equal neighbours fail as well: the search would find the first of two entries with one number
// and never reach the second.
constexpr bool Ascending()
{
    for (std::size_t i = 1; i < std::size(Catalogue); ++i)
        if (Catalogue[i - 1].FileNumber >= Catalogue[i].FileNumber) return false;
    return true;
}
static_assert(Ascending(), "the catalogue is searched by halving");

} // namespace

std::span<const TLayoutEntry> LayoutCatalogue()
{
    return Catalogue;
}

std::string_view CatalogueLayout(std::uint8_t fileNumber)
{
    auto it = std::lower_bound(std::begin(Catalogue), std::end(Catalogue), fileNumber,
                               [](const TLayoutEntry& e, std::uint8_t t) { return e.FileNumber < t; });
    // lower_bound gives the first entry not below fileNumber, which need not be a match. 0x14
    // lands on 0x16 and yields an empty view; 0xFA lands on the end, which must be ruled out
    // before it is read.
    if (it == std::end(Catalogue) || it->FileNumber != fileNumber) return {};
    return it->Layout;
}

} // namespace vartoki

/*
 * Picks a fixed layout string for a record, either from its first byte or from its 16-bit type
 * code. The first lookup is a plain switch; the second scans a table of code ranges that point at
 * named layout constants. The two share no data and keep no state, so calls may come in any order.
 * Both have a fallback, so a caller gets a layout even for a value listed nowhere and is not told
 * that it was unknown.
 */
#include <vartoki/formats/MixedLayouts.h>

namespace vartoki {

namespace {

// One row of the type table. Both bounds belong to the range, so a single code is written with
// First equal to Last.
struct TTypeRange {
    std::uint16_t First;
    std::uint16_t Last;
    // Refers to one of the constants below and owns nothing; several rows may share the same text.
    std::string_view Layout;
};

constexpr std::string_view Sales = "1U021.101309121323096h011.011U021.031U021h011213";
// Shared by 0200, 0211 to 0214 and 0223, so an edit here changes all of them. The codes between,
// such as 0210, are not listed and get Other.
constexpr std::string_view Articles = "1U021U061.071309121323096h011.011U021.031U021h011213";
constexpr std::string_view Codes = "1U021U061K141.0412131.0312116h011.011U021.031U021h011213";
constexpr std::string_view CodeAmounts = "1U021U061K141.0412131.085h011.021U021.031U021h011213";
constexpr std::string_view Amount0501 = "1.1512131.0312113h011.012h011.061h011213";
constexpr std::string_view Amount0601 = "1.1512131.083h011.011h011.071h011213";
// Eleven rows of the table use this text; a change meant for one type needs a constant of its own.
constexpr std::string_view AmountFlag = "1.1512131.201h011213";
constexpr std::string_view Amount = "1.1512131.211213";
constexpr std::string_view Totals0F00 = "32131.0612111.051h011.061h011.06";
constexpr std::string_view Count1100 = "1.1113091.261h011.06";
constexpr std::string_view AmountTwoFlags = "1.1512131.081h011.111h011213";
constexpr std::string_view AmountWideFlag = "1.1512131.081h021.101h011213";
constexpr std::string_view Amount1801 = "1.1512131.0312111h011.041h011.061h011213";
constexpr std::string_view Hex1B00 = "1h081.331h011.06";
constexpr std::string_view Flag1C00 = "1.411h011.06";
// Differs from Other only in its second character. Types with this layout are listed explicitly,
// while Other stands for codes without a row.
constexpr std::string_view Nothing = "1.48";
constexpr std::string_view Count4210 = "1.1113091.33";
constexpr std::string_view Totals5101 = "32131.231h011.06";
constexpr std::string_view Signed6500 = "1.111S0812131.084h011.011h011.061h011213";
constexpr std::string_view Code6600 = "1U021U061K14130912131.201h011213";
constexpr std::string_view Amount6700 = "1.421213";
constexpr std::string_view AmountA001 = "1.1512131.081h011.031h011.071h011213";
constexpr std::string_view CodeB000 = "1U021U061K141309121323097h011U021U061U021h011213";
constexpr std::string_view CodeB010 = "1U021U061K141.181h011.041h011.011U021U061U021.011213";
constexpr std::string_view CodeB011 = "1U021U061K141309121323096h011.011U021U061U021h011213";
constexpr std::string_view CodeB200 = "1U021.031K141.0412131.086h011.011U021U061U021h011213";
constexpr std::string_view TextsB300 = "2U022h011K141.042A161h01";
constexpr std::string_view TextsB400 = "2U022h011K141P092A161h01";
constexpr std::string_view TextsBA00 = "2U022h011U061.041P092A161.01";
// Has no row in the table: the lookup returns it when no range matches.
constexpr std::string_view Other = "1h48";

// Searched in order; the first range that holds the code wins.
constexpr TTypeRange TypeRanges[] = {
    {0x0100, 0x0100, Sales},          {0xE500, 0xE500, Sales},          {0x0200, 0x0200, Articles},
    {0x0211, 0x0214, Articles},       {0x0223, 0x0223, Articles},       {0x0250, 0x0250, Codes},
    {0x0301, 0x0309, Codes},          {0x0401, 0x0409, CodeAmounts},    {0x0501, 0x0509, Amount0501},
    {0x0601, 0x0609, Amount0601},     {0x0800, 0x0800, AmountFlag},     {0x1000, 0x1000, AmountFlag},
    {0x1A01, 0x1A09, AmountFlag},     {0x2500, 0x2500, AmountFlag},     {0x2600, 0x2600, AmountFlag},
    {0x2701, 0x2709, AmountFlag},     {0x3701, 0x3709, AmountFlag},     {0x3901, 0x3909, AmountFlag},
    {0x3A01, 0x3A09, AmountFlag},     {0xA201, 0xA209, AmountFlag},     {0xB900, 0xB900, AmountFlag},
    {0x0D01, 0x0D09, Amount},         {0x2000, 0x2000, Amount},         {0x2100, 0x2100, Amount},
    {0x2400, 0x2400, Amount},         {0x8001, 0x8001, Amount},         {0x0F00, 0x0F00, Totals0F00},
    {0x1100, 0x1100, Count1100},      {0x1201, 0x1209, AmountTwoFlags}, {0x1301, 0x1309, AmountTwoFlags},
    {0x1401, 0x1409, AmountTwoFlags}, {0x1900, 0x19FF, AmountTwoFlags}, {0x3600, 0x36FF, AmountTwoFlags},
    {0x3800, 0x38FF, AmountTwoFlags}, {0x1501, 0x1509, AmountWideFlag}, {0xE100, 0xE100, AmountWideFlag},
    {0xE200, 0xE200, AmountWideFlag}, {0x1801, 0x1809, Amount1801},     {0x1B00, 0x1B01, Hex1B00},
    {0x1C00, 0x1C00, Flag1C00},       {0x1E20, 0x1E20, Nothing},        {0x2900, 0x2900, Nothing},
    {0xB901, 0xB902, Nothing},        {0xE000, 0xE000, Nothing},        {0x4210, 0x4210, Count4210},
    {0x5101, 0x5109, Totals5101},     {0x6500, 0x65FF, Signed6500},     {0x6600, 0x6600, Code6600},
    {0x6700, 0x6700, Amount6700},     {0xA001, 0xA009, AmountA001},     {0xA101, 0xA109, AmountA001},
    {0xB000, 0xB000, CodeB000},       {0xB010, 0xB010, CodeB010},       {0xB011, 0xB011, CodeB011},
    {0xB200, 0xB200, CodeB200},       {0xB300, 0xB300, TextsB300},      {0xB400, 0xB400, TextsB400},
    {0xBA00, 0xBA00, TextsBA00},
};

} // namespace

// The views returned here and by the type lookup point at string literals, so they stay valid for
// the whole run.
std::string_view Mixed92KindLayout(std::uint8_t firstByte)
{
    switch (firstByte) {
    case 0xF0:
        return "D1.011H061H021.12";
    case 0xF1:
        return "G1.011U021.0612111309";
    case 0xF2:
        return "P1.011U061.0412111309";
    case 0xF3:
        return "K1.011U021.0612111309";
    // Takes any byte outside F0 to F3, for example 00 or F4.
    default:
        return "E1K141U0212111309";
    }
}

// A linear scan: 0305 lies within 0301 to 0309 and gives Codes, while 0300 and 030A miss that row
// and end as Other.
std::string_view Mixed76TypeLayout(std::uint16_t typeCode)
{
    for (const TTypeRange& range : TypeRanges) {
        // The rows do not overlap now, so their order does not affect the result; a narrower row
        // added inside a wide one, such as 1900 to 19FF, must stand before it.
        if (typeCode >= range.First && typeCode <= range.Last) return range.Layout;
    }
    return Other;
}

} // namespace vartoki

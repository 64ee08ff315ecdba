/*
 * Holds the simulated register's RAM areas as byte images, fills them with repeatable factory
 * contents and saves them as text. The constructor walks the layout catalogue and builds one image
 * per area, record by record and field by field. Field values are computed from area, record and
 * field numbers alone, so a new register starts the same each time. Saved lines are read back into
 * images that already exist, and the image size decides whether a line fits.
 */
#include <vartoki/sim/ram/SimRam.h>

#include <istream>
#include <ostream>

#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/RamLayout.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/sim/line/SimHex.h>

namespace vartoki {

namespace {

constexpr std::uint8_t HeaderLinesArea = 0xD2;

// The receipt header of the shop, in CP852.
constexpr const char* HeaderLines[] = {
    "SKLEP SPO\xBDYWCZY", "\"POD LIPAMI\" s.c.", "ul. Kwiatowa 12",
    "00-950 Warszawa",    "NIP 526-000-12-34",   "Zapraszamy ponownie!",
};

// Stops at 19 digits because 10^19 is the largest power of ten that fits in 64 bits.
std::uint64_t Power10(unsigned digits)
{
    std::uint64_t p = 1;
    for (unsigned i = 0; i < digits && i < 19; ++i)
        p *= 10;
    return p;
}

std::string RightAligned(std::string text, std::size_t width)
{
    // Cuts from the left, keeping the low digits, and so the padding count below cannot go
    // negative.
    if (text.size() > width) text.erase(0, text.size() - width);
    text.insert(0, width - text.size(), ' ');
    return text;
}

// A number with decimals digits after the point, at most digits digits in all.
std::string Decimal(std::uint64_t value, unsigned digits, unsigned decimals, std::size_t width)
{
    // With 4 digits, 2 decimals and width 5, 12345 is reduced to 2345 and becomes "23.45".
    value %= Power10(digits);
    std::uint64_t scale = Power10(decimals);
    std::string fraction = std::to_string(value % scale);
    // Restores zeros lost in the conversion: 105 with 2 decimals gives "1.05", not "1.5". decimals
    // must be at least 1, since even a zero fraction has one character.
    fraction.insert(0, decimals - fraction.size(), '0');
    return RightAligned(std::to_string(value / scale) + "." + fraction, width);
}

// The bytes of one field of a new register.
std::string FactoryField(std::uint8_t area, std::uint16_t record, unsigned field, TFieldType type,
                         std::uint8_t size, std::uint8_t width, const TCodePages& codePages)
{
    // Area 0xD2, record 1, field 0 gives 37 + 0 + 210 = 247, which a two-digit ftBcd field shows
    // as 47.
    std::uint64_t seed = record * 37u + field * 11u + area;
    std::string text;
    switch (type) {
    case ftHex:
    case ftBits: {
        // Raw bytes skip EncodeField; the pattern varies with each byte's position and wraps at
        // 256.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((area * 3u + record * 29u + field * 7u + i * 11u) & 0xFF);
        return bytes;
    }
    case ftText: {
        // Header records count from 1, so records 1 to 6 take the shop's lines and record 7 gets
        // "Tekst 7".
        std::string line = area == HeaderLinesArea && record <= std::size(HeaderLines)
                               ? HeaderLines[record - 1]
                               : "Tekst " + std::to_string(record);
        text = codePages.ToEcrChars(TShortStr(line)).Str();
        // Padding or cutting comes after the conversion, so width counts characters of the
        // register's own set.
        text.resize(width, ' ');
        break;
    }
    case ftBcd:
    case ftCode:
        text = RightAligned(std::to_string(seed % Power10(width)), width);
        break;
    case ftSignedBcd:
        // One digit fewer than the width leaves a place for the sign.
        text = RightAligned(std::to_string(seed % Power10(width - 1u)), width);
        break;
    case ftBinary: {
        // The value must fit both the digits shown and the bytes stored: width 3 in 1 byte is
        // limited to 256, not 1000, so a seed of 300 becomes 44.
        std::uint64_t limit = std::min<std::uint64_t>(Power10(width), std::uint64_t{1} << (8 * size));
        text = RightAligned(std::to_string(seed % limit), width);
        break;
    }
    case ftAmount2:
    case ftAmount3:
    case ftAmount4:
    case ftAmount6:
        text = Decimal(seed * 25, width - 1u, AmountDecimals(type), width);
        break;
    case ftSigned2:
    case ftSigned3:
    case ftSigned4:
        // Two places are kept back here, for the point and the sign.
        text = Decimal(seed * 25, width - 2u, AmountDecimals(type), width);
        break;
    default:
        break; // fillers and the reversed sign: zero bytes
    }
    TShortStr bytes;
    // A field that cannot be encoded becomes zeros of the same size, so the fields after it keep
    // their offsets.
    if (!EncodeField(type, text, size, width, bytes) || bytes.Length() != size)
        return std::string(size, '\0');
    return bytes.Str();
}

bool CompileArea(std::uint8_t area, TRamLayout& layout)
{
    if (area < FirstRamFile) return false;
    return layout.Compile(CatalogueLayout(area));
}

} // namespace

std::size_t SimRamSize(std::uint8_t area)
{
    TRamLayout layout;
    return CompileArea(area, layout) ? layout.TotalSize() : 0;
}

std::string SimRamFactoryImage(std::uint8_t area)
{
    TRamLayout layout;
    if (!CompileArea(area, layout)) return std::string();
    TCodePages codePages;
    codePages.SelectCodePage('L');
    // Bytes that no field covers stay 0xFF.
    std::string image(layout.TotalSize(), '\xFF');
    layout.Rewind();
    while (layout.HasMore()) {
        std::uint16_t record = layout.NextRecord();
        // The offset belongs to the record just fetched, so it is read after NextRecord and before
        // the fields advance it.
        std::size_t at = layout.RecordOffset();
        TFieldType type = ftHex;
        std::uint8_t size = 0;
        std::uint8_t width = 0;
        for (unsigned field = 0; layout.NextField(type, size, width); ++field) {
            std::string bytes = FactoryField(area, record, field, type, size, width, codePages);
            image.replace(at, bytes.size(), bytes);
            at += bytes.size();
        }
    }
    return image;
}

TSimRam::TSimRam()
{
    for (const TLayoutEntry& entry : LayoutCatalogue()) {
        if (entry.FileNumber < FirstRamFile) continue;
        std::string image = SimRamFactoryImage(entry.FileNumber);
        // An area whose layout does not compile gets no entry, and Find then returns null for it.
        if (!image.empty()) areas.emplace(entry.FileNumber, std::move(image));
    }
}

std::string* TSimRam::Find(std::uint8_t area)
{
    auto found = areas.find(area);
    return found == areas.end() ? nullptr : &found->second;
}

const std::string* TSimRam::Find(std::uint8_t area) const
{
    auto found = areas.find(area);
    return found == areas.end() ? nullptr : &found->second;
}

void WriteSimRamState(std::ostream& out, const TSimRam& ram)
{
    // The area number is written as two hex digits, then the whole image on the same line.
    for (const auto& [area, image] : ram.Areas())
        out << "ram " << SimHex(std::string(1, static_cast<char>(area))) << ' ' << SimHex(image) << '\n';
}

bool ReadSimRamState(std::istream& items, TSimRam& ram)
{
    std::string number;
    std::string hex;
    std::string bytes;
    std::string rest;
    // The leading word "ram" must already be consumed. Exactly two words may remain; a third one
    // rejects the line.
    if (!(items >> number >> hex) || (items >> rest) || number.size() != 2 || !SimHexBytes(number, bytes))
        return false;
    std::string* image = ram.Find(static_cast<std::uint8_t>(bytes[0]));
    // bytes is reused for the image once the area number has been taken from it. The stored image
    // is replaced only after every check, so a rejected line leaves the area as it was.
    if (image == nullptr || !SimHexBytes(hex, bytes) || bytes.size() != image->size()) return false;
    *image = std::move(bytes);
    return true;
}

} // namespace vartoki

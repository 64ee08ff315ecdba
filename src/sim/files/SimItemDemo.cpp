// The demonstration items of files 92 and 76, written as the columns of their
// lines and stored as the register keeps them: in file 92 every article has
// its six records and some have records of the kinds D, G, P, K and E; in
// file 76 every item starts with type 0001 and the two items together carry a
// record of every type layout. Names are written in CP852.

#include <cstdio>
#include <span>
#include <string>

#include <vartoki/formats/CodePage.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/formats/SubLayout.h>
#include <vartoki/sim/files/SimItems.h>
#include <vartoki/sim/files/SimTables.h>

namespace vartoki {

namespace {

// The bytes of the columns of line by a sub-layout, in the register's codes.
class TItemBuilder {
  public:
    TItemBuilder() { codePages.SelectCodePage('L'); }

    std::string Bytes(std::string_view columns, std::string_view subLayout)
    {
        TShortStr line = codePages.ToEcrChars(TShortStr(columns));
        std::string_view rest = line.View();
        TShortStr bytes;
        if (EncodeSubLayout(rest, subLayout, bytes) != TSubLayoutResult::Done) complete = false;
        return bytes.Str();
    }

    // The key bytes of a U or K column.
    std::string Key(std::string_view column, std::uint8_t bytes)
    {
        TShortStr key;
        if (!EncodeField(ftBcd, column, bytes, static_cast<std::uint8_t>(2 * bytes), key)) complete = false;
        return key.Str();
    }

    void Add(TSimTable& table, std::string_view key, std::string_view groupB)
    {
        std::string record = std::string(key) + std::string(groupB);
        if (record.size() != table.RecordLength()) complete = false;
        table.Append(1, record);
    }

    bool complete = true;

  private:
    TCodePages codePages;
};

// Columns of every field of a sub-layout, made from seed: numbers that fit
// their columns, hexadecimal digits, a short text.
std::string DemoColumns(std::string_view subLayout, unsigned seed)
{
    std::string line;
    char text[256];
    for (unsigned field = 0; subLayout.size() >= 4; subLayout.remove_prefix(4)) {
        std::uint8_t count = 0;
        std::uint8_t width = 0;
        std::uint8_t size = 0;
        TFieldType type{};
        if (!ParseFieldToken(subLayout, count, type, width, size)) return std::string();
        for (std::uint8_t i = 0; i < count; ++i, ++field) {
            unsigned value = seed * 7 + field * 3 + 1;
            bool negative = field % 3 == 1;
            switch (type) {
            case ftFiller:
                continue;
            case ftText:
                std::snprintf(text, sizeof text, "%-*.*s", width, width,
                              ("Pozycja " + std::to_string(seed) + "." + std::to_string(field)).c_str());
                break;
            case ftHex:
                std::snprintf(text, sizeof text, "%0*X", width, value % 256);
                break;
            case ftBcd:
            case ftCode:
                std::snprintf(text, sizeof text, "%*u", width, value % 100);
                break;
            case ftBinary:
                std::snprintf(text, sizeof text, "%*u", width, value % 10);
                break;
            case ftSignedBcd:
                std::snprintf(text, sizeof text, "%*d", width,
                              negative ? -static_cast<int>(value) : static_cast<int>(value));
                break;
            case ftSigned2:
            case ftSigned3:
            case ftSigned4:
            case ftAmount2:
            case ftAmount3:
            case ftAmount4:
            case ftAmount6: {
                const int decimals = static_cast<int>(AmountDecimals(type));
                bool sign = negative && type != ftAmount2 && type != ftAmount3 && type != ftAmount4 &&
                            type != ftAmount6;
                char number[32];
                std::snprintf(number, sizeof number, "%s%u.%0*u", sign ? "-" : "", value % 100, decimals, 5u);
                std::snprintf(text, sizeof text, "%*s", width, number);
                break;
            }
            default:
                std::snprintf(text, sizeof text, "%*s", width, "");
                break;
            }
            line += text;
            line += ',';
        }
    }
    return line;
}

struct TArticleItem {
    const char* Code;
    const char* First; // the columns of record 1 after the code, the number as written in a line
    const char* Texts; // the columns of records 2 to 5
    const char* Kinds; // further records: the kind letter, ",", its columns; separated by "|"
};

// CP852 texts.
constexpr TArticleItem Articles[] = {
    {" 5901234000017", "01,00,000000,0000A1,  120,",
     "Chleb \xBEytni     ,krojony, 500 g  ,Piekarnia K\x88os  ,         250,         4.20,",
     "D,0A1B2C,07,|G, 5,      12.50,    1.000,"},
    {" 5901234000031", "02,01,000010,0000B2,   14,",
     "Mleko 3,2% 1l   ,karton          ,Mleczarnia      ,          48,         2.89,",
     "P,   101,       3.99,   12.000,|K,12,      -0.50,    2.500,"},
    {" 5901234000086", "04,00,0000FF,0001C3,   30,",
     "Kie\x88"
     "basa \x98l\xA5ska ,na wag\xA9         ,                ,         -15,        18.90,",
     "E, 5901234000024, 3,       0.59,   10.000,"},
};

// The first byte of group B of a kind record.
std::uint8_t KindByte(char kind)
{
    switch (kind) {
    case 'D':
        return 0xF0;
    case 'G':
        return 0xF1;
    case 'P':
        return 0xF2;
    case 'K':
        return 0xF3;
    default:
        return 0;
    }
}

void LoadCodes(TItemBuilder& builder, TSimTable& table)
{
    for (const TArticleItem& a : Articles) {
        std::string key = builder.Key(std::string_view(a.Code), 7);
        std::string first = builder.Bytes(a.First, Mixed92First);
        // The number is stored 6 higher than it is written.
        if (first.size() == Mixed92GroupB) {
            auto number = static_cast<std::uint16_t>((static_cast<std::uint8_t>(first[Mixed92NumberAt]) << 8 |
                                                      static_cast<std::uint8_t>(first[Mixed92NumberAt + 1])) +
                                                     Mixed92NumberBias);
            first[Mixed92NumberAt] = static_cast<char>(number >> 8);
            first[Mixed92NumberAt + 1] = static_cast<char>(number & 0xFF);
        }
        builder.Add(table, key, first);
        std::string rest = builder.Bytes(a.Texts, Mixed92Rest);
        for (std::size_t at = 0; at < rest.size(); at += Mixed92GroupB)
            builder.Add(table, key, rest.substr(at, Mixed92GroupB));
        std::string_view kinds = a.Kinds;
        while (!kinds.empty()) {
            std::string_view kind = kinds.substr(0, kinds.find('|'));
            kinds.remove_prefix(std::min(kind.size() + 1, kinds.size()));
            std::uint8_t firstByte = KindByte(kind[0]);
            std::string groupB = builder.Bytes(kind.substr(2), Mixed92KindLayout(firstByte).substr(1));
            if (firstByte != 0 && !groupB.empty()) groupB[0] = static_cast<char>(firstByte);
            builder.Add(table, key, groupB);
        }
    }
}

std::string TypeBytes(std::uint16_t type)
{
    return std::string{static_cast<char>(type >> 8), static_cast<char>(type & 0xFF)};
}

// One type of every layout, and one without a layout of its own.
constexpr std::uint16_t FirstItemTypes[] = {0x0100, 0x0200, 0x0250, 0x0401, 0x0501, 0x0601, 0x0800, 0x0D01,
                                            0x0F00, 0x1100, 0x1201, 0x1501, 0x1801, 0x1B00, 0x1C00};
constexpr std::uint16_t SecondItemTypes[] = {0x1E20, 0x4210, 0x5101, 0x6500, 0x6600, 0x6700, 0xA001, 0xB000,
                                             0xB010, 0xB011, 0xB200, 0xB300, 0xB400, 0xBA00, 0x7000};

// Record 6 is written with its n column as a type 2 column: n has no encoder.
constexpr std::string_view SixthWritten = "1.08221312131U0612131.15";

void LoadNumbers(TItemBuilder& builder, TSimTable& table)
{
    struct TItem {
        const char* Number;
        const char* First;
        const char* Sixth;
        std::span<const std::uint16_t> Types;
    };
    const TItem items[] = {
        {"000001",
         "01,000102,00,0A0B,   123,   456,01,0002,01,02,03,04,0001,0002,0123456789ABCDEF, 5901234000017,",
         "      1234.56,        -5.00,        12.00,   789,       100.00,", FirstItemTypes},
        {"000002",
         "02,000000,01,0000,     1,     0,00,0000,00,00,00,00,0000,0000,FEDCBA9876543210, 5901234000031,",
         "         0.00,         0.00,        -1.50,     1,         2.89,", SecondItemTypes},
    };
    unsigned seed = 0;
    for (const TItem& item : items) {
        std::string key = builder.Key(item.Number, 3);
        std::string first = builder.Bytes(item.First, Mixed76First);
        if (first.size() >= 2) first.replace(0, 2, TypeBytes(Mixed76FirstType));
        builder.Add(table, key, first);
        for (int i = 2; i <= 5; ++i)
            builder.Add(table, key, std::string(50, '\0'));
        builder.Add(table, key, builder.Bytes(item.Sixth, SixthWritten));
        builder.Add(table, key, std::string(50, '\0'));
        for (std::uint16_t type : item.Types) {
            std::string_view layout = Mixed76TypeLayout(type);
            builder.Add(table, key, TypeBytes(type) + builder.Bytes(DemoColumns(layout, ++seed), layout));
        }
    }
}

} // namespace

bool LoadItemDemoData(TSimTables& tables)
{
    TSimTable* codes = tables.Find(MixedCodesFile);
    TSimTable* numbers = tables.Find(MixedNumbersFile);
    if (codes == nullptr || numbers == nullptr) return false;
    TItemBuilder builder;
    LoadCodes(builder, *codes);
    LoadNumbers(builder, *numbers);
    return builder.complete;
}

} // namespace vartoki

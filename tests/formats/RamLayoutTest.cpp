// RAM area layouts: counted groups, record selection and offsets, field iteration.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vartoki/formats/RamLayout.h>
#include <vartoki/formats/RecordLayout.h>

namespace vartoki {
namespace {

// The defaulted comparison lets whole field lists be compared with one EXPECT_EQ. Size is in bytes
// and Width in columns, so a 48-byte hex field is 96 wide.
struct TField {
    TFieldType Type;
    unsigned Size;
    unsigned Width;
    friend bool operator==(const TField&, const TField&) = default;
};

// Reads the fields of the record selected at the time, so SelectRecord must have succeeded first.
// The layout is used up by the call, and the record has to be selected again to read its fields a
// second time. The AtEnd check makes the test fail if NextField stops before the end of the
// record.
std::vector<TField> FieldsOf(TRamLayout& layout)
{
    std::vector<TField> fields;
    TFieldType type = ftHex;
    std::uint8_t size = 0;
    std::uint8_t width = 0;
    while (layout.NextField(type, size, width))
        fields.push_back({type, size, width});
    EXPECT_TRUE(layout.AtEnd());
    return fields;
}

TEST(RamLayout, EveryAreaOfTheCatalogueCompilesToItsSize)
{
    struct TRow {
        std::uint8_t Area;
        unsigned Records;
        unsigned Size;
    };
    const TRow rows[] = {
        {0xC0, 32, 1024}, {0xC1, 29, 58},    {0xC2, 1, 2},    {0xC3, 68, 136},   {0xC4, 1, 8},
        {0xC8, 5, 10},    {0xC9, 1, 2},      {0xD0, 1, 6},    {0xD1, 24, 36},    {0xD2, 6, 144},
        {0xD3, 2, 142},   {0xD4, 5, 250},    {0xD5, 68, 204}, {0xD7, 7, 14},     {0xD8, 30, 114},
        {0xDA, 9, 18},    {0xE0, 140, 6720}, {0xE8, 11, 88},  {0xEF, 101, 6464}, {0xF9, 1, 4},
    };
    // Counts the RAM entries in the catalogue, so an area added there without a row in this table
    // fails the test and does not go unchecked.
    unsigned areas = 0;
    for (const TLayoutEntry& entry : LayoutCatalogue())
        if (entry.FileNumber >= FirstRamFile) ++areas;
    EXPECT_EQ(areas, std::size(rows));
    for (const TRow& row : rows) {
        // The cast to unsigned matters: a std::uint8_t would be printed as a character and not as
        // the hex area number.
        SCOPED_TRACE(::testing::Message() << std::hex << unsigned(row.Area));
        TRamLayout layout;
        ASSERT_TRUE(layout.Compile(CatalogueLayout(row.Area)));
        EXPECT_EQ(layout.RecordCount(), row.Records);
        EXPECT_EQ(layout.TotalSize(), row.Size);
        // The records lie back to back: the last one ends where the area does.
        ASSERT_TRUE(layout.SelectRecord(static_cast<std::uint16_t>(row.Records)));
        EXPECT_EQ(layout.RecordOffset() + layout.RecordSize(), row.Size);
    }
}

TEST(RamLayout, MalformedLayoutsFail)
{
    // Each group is 8 characters of text, so cutting at 36 * 8 below ends exactly between two
    // groups. The two strings then differ by one valid group, and the storage limit alone decides
    // which of them compiles.
    const std::string manyGroups = [] {
        std::string text;
        for (int i = 0; i < 37; ++i)
            text += "01(1H02)";
        return text;
    }();
    const std::string tooManyGroupsToStore = manyGroups;           // 37 entries of 7 bytes: 259
    const std::string justStorable = manyGroups.substr(0, 36 * 8); // 252
    // Sizes are repeat times bytes per field: "5h51" is 5*51 = 255 and just fits, and one more
    // "1H02" makes 256. The 1080-byte row also catches a sum kept in a single byte, since 1080
    // modulo 256 is 56 and would look acceptable.
    struct TRow {
        std::string Layout;
        bool Ok;
    } rows[] = {
        {"", false},
        {"00(1H02)", false},     // no records
        {"01(1H02", false},      // no ")"
        {"01(0H02)", false},     // repeat count 0
        {"01(1H02)x", false},    // fewer than 8 characters left
        {"01(1H02)01", false},   // the same
        {"01[1H02)", false},     // no "("
        {"01(1H021H02]", false}, // no ")" after the tokens
        {"01(1E08)", false},     // byte size 0
        {"01(1*08)", false},     // a skipped column
        {"01(1Q02)", false},     // no such type
        {"01(1U03)", false},     // odd width of U
        {"0A(1H02)", false},     // the count reads as 00
        {"01(9h609h60)", false}, // a record of 1080 bytes does not fit its byte
        {"01(5h51)", true},      // 255 bytes
        {"01(5h511H02)", false}, // 256 bytes
        {tooManyGroupsToStore, false},
        {justStorable, true},
        {"01(1H02)", true},
        {"99(1H021.05)01(1D25)", true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Layout);
        TRamLayout layout;
        EXPECT_EQ(layout.Compile(row.Layout), row.Ok);
        if (!row.Ok) {
            // A layout that failed to compile must behave as an empty one: no records, no size,
            // and no record that can be selected.
            EXPECT_EQ(layout.RecordCount(), 0u);
            EXPECT_EQ(layout.TotalSize(), 0u);
            EXPECT_FALSE(layout.SelectRecord(1));
        }
    }
}

// Numbering starts at 1 and runs on into the second group. Records are 48 bytes, so record 70
// starts at 69*48 = 3312 and record 71, the first of the second group, at 70*48 = 3360. 0 and 141
// lie just outside the range and are refused.
TEST(RamLayout, RecordsAreNumberedAcrossTheGroups)
{
    TRamLayout layout;
    ASSERT_TRUE(layout.Compile("70(1H96)70(1H96)"));
    EXPECT_EQ(layout.RecordCount(), 140u);
    EXPECT_EQ(layout.TotalSize(), 6720u);
    struct TRow {
        std::uint16_t Record;
        bool Ok;
        unsigned Offset;
    } rows[] = {{0, false, 0},    {1, true, 0},      {2, true, 48},   {70, true, 3312},
                {71, true, 3360}, {140, true, 6672}, {141, false, 0}, {65535, false, 0}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Record);
        ASSERT_EQ(layout.SelectRecord(row.Record), row.Ok);
        if (!row.Ok) continue;
        EXPECT_EQ(layout.Current(), row.Record);
        EXPECT_EQ(layout.RecordOffset(), row.Offset);
        EXPECT_EQ(layout.RecordSize(), 48u);
        EXPECT_EQ(FieldsOf(layout), (std::vector<TField>{{ftHex, 48, 96}}));
    }
}

// Uses an area whose groups differ in record size, where an offset cannot be found by one
// multiplication. Records 1 to 15 take one byte, record 16 takes four from offset 15, and records
// 17 to 20 take two each from 19, so record 20 starts at 19 + 3*2 = 25. The last record ends at
// 36, the size given for 0xD1 above.
TEST(RamLayout, FieldsOfEachKindOfRecord)
{
    TRamLayout layout;
    ASSERT_TRUE(layout.Compile(CatalogueLayout(0xD1)));
    struct TRow {
        std::uint16_t Record;
        unsigned Offset;
        std::vector<TField> Fields;
    } rows[] = {
        {1, 0, {{ftBits, 1, 8}}},
        {15, 14, {{ftBits, 1, 8}}},
        {16, 15, {{ftHex, 1, 2}, {ftHex, 1, 2}, {ftHex, 1, 2}, {ftHex, 1, 2}}},
        {17, 19, {{ftBcd, 2, 4}}},
        {20, 25, {{ftBcd, 2, 4}}},
        {21, 27, {{ftHex, 1, 2}, {ftBcd, 1, 2}}},
        {22, 29, {{ftHex, 1, 2}}},
        {23, 30, {{ftHex, 1, 2}, {ftBcd, 2, 4}, {ftHex, 1, 2}, {ftHex, 1, 2}}},
        {24, 35, {{ftBcd, 1, 2}}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Record);
        ASSERT_TRUE(layout.SelectRecord(row.Record));
        EXPECT_EQ(layout.RecordOffset(), row.Offset);
        EXPECT_EQ(FieldsOf(layout), row.Fields);
        // Selecting again starts the record's fields over.
        ASSERT_TRUE(layout.SelectRecord(row.Record));
        EXPECT_EQ(FieldsOf(layout), row.Fields);
    }
}

TEST(RamLayout, NextRecordWalksEveryRecordOnce)
{
    TRamLayout layout;
    ASSERT_TRUE(layout.Compile("02(1H04)03(1U02)"));
    std::vector<std::pair<unsigned, unsigned>> seen; // record, offset
    layout.Rewind();
    while (layout.HasMore()) {
        std::uint16_t n = layout.NextRecord();
        // Record numbers start at 1, which leaves 0 free to mean that no record is left. Stopping
        // on it here also keeps the loop from running on if HasMore and NextRecord disagree.
        ASSERT_NE(n, 0u);
        seen.emplace_back(n, layout.RecordOffset());
    }
    // Two records of two bytes are followed by three of one byte, so the step between offsets
    // changes from 2 to 1 at the group border.
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, unsigned>>{{1, 0}, {2, 2}, {3, 4}, {4, 5}, {5, 6}}));
    EXPECT_EQ(layout.NextRecord(), 0u);
    layout.Rewind();
    EXPECT_EQ(layout.NextRecord(), 1u);
}

} // namespace
} // namespace vartoki

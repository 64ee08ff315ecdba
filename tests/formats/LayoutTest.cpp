// Record layouts: catalogue lookup, field tokens, compilation and iteration.

#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include <vartoki/formats/RecordLayout.h>

namespace vartoki {
namespace {

// The group letters of a table layout, in order: every letter before a "(".
std::string LettersOf(std::string_view layout)
{
    std::string letters;
    // The bound i + 1 < size() also holds for empty text, where size() - 1 would wrap. The 255
    // test drops digits before a "(": "32(1H64)" has no letters, while "2A(1H04)" gives "A".
    for (std::size_t i = 0; i + 1 < layout.size(); ++i)
        if (layout[i + 1] == '(' && GroupIndex(layout[i]) != 255) letters += layout[i];
    return letters;
}

unsigned SumOf(const TGroupSizes& sizes)
{
    // The start value 0u makes accumulate add in unsigned, whatever type the sizes have.
    return std::accumulate(sizes.begin(), sizes.end(), 0u);
}

unsigned BytesOf(const TRecordLayout& layout)
{
    // Counts the record from its field list, as a check on RecordSize() and the group sizes, which
    // Compile reports separately.
    unsigned sum = 0;
    for (const auto& d : layout.Fields())
        sum += d.RepeatCount * d.ByteSize;
    return sum;
}

struct TCompiled {
    bool Ok = false;
    TRecordLayout Layout;
    // No test expects 99, so a value that Compile failed to set shows up.
    std::uint8_t BlockDigits = 99;
    TGroupSizes Sizes{};
};

// Looks up the file's catalogue layout and compiles the selection against it. The two flags are
// passed on to the lookup, where they choose the width of the name group.
TCompiled CompileFor(std::uint8_t file, std::string_view selection, bool eight = false, bool two = false)
{
    bool swapped = true;
    const TShortStr catalogue = LookupLayout(file, eight, two, swapped);
    TCompiled c;
    // Filled with a value that is neither zero nor a real result, so tests see whether Compile
    // clears the groups it does not use.
    c.Sizes.fill(77);
    c.Ok = c.Layout.Compile(selection, catalogue, c.BlockDigits, c.Sizes);
    return c;
}

// A file number without a catalogue layout: a selection compiled for it has to spell out its
// groups.
constexpr std::uint8_t NoEntry = 0x02;

TEST(LayoutCatalogue, EveryTableFileHasItsRecordSizeAndBlockCount)
{
    struct TRow {
        std::uint8_t File;
        unsigned Size;
        unsigned PerBlock;
    };
    // PerBlock is the whole number of records that fit into 112: size 48 gives 2, size 61 gives 1.
    const TRow rows[] = {
        {0x01, 48, 2}, {0x11, 54, 2},  {0x12, 18, 6},  {0x13, 33, 3},  {0x16, 41, 2},  {0x17, 29, 3},
        {0x19, 45, 2}, {0x1F, 8, 14},  {0x21, 20, 5},  {0x31, 61, 1},  {0x32, 47, 2},  {0x33, 7, 16},
        {0x34, 7, 16}, {0x35, 7, 16},  {0x36, 22, 5},  {0x37, 12, 9},  {0x38, 45, 2},  {0x41, 13, 8},
        {0x42, 20, 5}, {0x43, 11, 10}, {0x44, 11, 10}, {0x61, 10, 11}, {0x75, 35, 3},  {0x76, 53, 2},
        {0x77, 24, 4}, {0x81, 50, 2},  {0x8F, 50, 2},  {0x92, 24, 4},  {0xA4, 10, 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << unsigned(row.File));
        bool swapped = true;
        const TShortStr layout = LookupLayout(row.File, false, false, swapped);
        EXPECT_FALSE(swapped);
        ASSERT_FALSE(layout.Empty());
        EXPECT_EQ(layout.View().find('@'), std::string_view::npos);
        // Selecting all letters of the layout itself compiles the whole record, so the three sums
        // below must agree with each other and with the table.
        const TCompiled c = CompileFor(row.File, LettersOf(layout));
        ASSERT_TRUE(c.Ok);
        EXPECT_EQ(c.Layout.RecordSize(), row.Size);
        EXPECT_EQ(112u / c.Layout.RecordSize(), row.PerBlock);
        EXPECT_EQ(SumOf(c.Sizes), row.Size);
        EXPECT_EQ(BytesOf(c.Layout), row.Size);
    }
}

TEST(LayoutCatalogue, EveryEntryIsStoredVerbatim)
{
    struct TRow {
        std::uint8_t File;
        const char* Layout;
    };
    // A token has four characters: a repeat count, a type letter and a two-digit number. "5U06" is
    // five fields of six digits, three bytes each. Types may be digits too, so "12131309" splits
    // into "1213" and "1309", one field each.
    const TRow rows[] = {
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
    // Has to stop the test on a mismatch, because the loop indexes the catalogue by the rows of
    // this table.
    ASSERT_EQ(LayoutCatalogue().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TRow& row = rows[i];
        SCOPED_TRACE(::testing::Message() << std::hex << unsigned(row.File));
        EXPECT_EQ(LayoutCatalogue()[i].FileNumber, row.File);
        EXPECT_EQ(CatalogueLayout(row.File), row.Layout);
        // Starts as the opposite of the expected flag, so a lookup that leaves it untouched fails
        // for files on both sides of FirstRamFile.
        bool swapped = row.File < FirstRamFile;
        const TShortStr looked = LookupLayout(row.File, true, true, swapped);
        EXPECT_EQ(swapped, row.File >= FirstRamFile);
        if (std::string_view(row.Layout).find('@') == std::string_view::npos) {
            EXPECT_EQ(looked, row.Layout);
        }
    }
}

TEST(LayoutLookup, NameGroupOfEveryFileThatHasOne)
{
    const std::uint8_t files[] = {0x01, 0x11, 0x31, 0x32};
    for (std::uint8_t file : files) {
        SCOPED_TRACE(::testing::Message() << std::hex << unsigned(file));
        std::string stored(CatalogueLayout(file));
        const std::size_t at = stored.find('@');
        ASSERT_NE(at, std::string::npos);
        bool swapped = true;
        // Each comparison takes a fresh copy, since replace changes the string it works on. It
        // puts the expected name group in place of the one character "@".
        EXPECT_EQ(LookupLayout(file, false, false, swapped), std::string(stored).replace(at, 1, "E(1A16)"));
        EXPECT_EQ(LookupLayout(file, false, true, swapped), std::string(stored).replace(at, 1, "E(1A12)"));
        EXPECT_EQ(LookupLayout(file, true, false, swapped), std::string(stored).replace(at, 1, "E(1A08)"));
        EXPECT_FALSE(swapped);
    }
}

TEST(LayoutCatalogue, UnknownFileGivesEmptyLayoutAndStillSetsTheFlag)
{
    // The order matters: the flag starts true and must become false, then starts false and must
    // become true, so both calls prove that they write it.
    bool swapped = true;
    EXPECT_TRUE(LookupLayout(NoEntry, false, false, swapped).Empty());
    EXPECT_FALSE(swapped);
    EXPECT_TRUE(LookupLayout(0xFF, false, false, swapped).Empty());
    EXPECT_TRUE(swapped);
}

TEST(LayoutLookup, NameGroupFollowsTheSwitches)
{
    struct TRow {
        bool Eight, Two;
        const char* Group;
        unsigned RecordSize;
    };
    const TRow rows[] = {
        {false, false, "E(1A16)", 48},
        {true, false, "E(1A08)", 40},
        {false, true, "E(1A12)", 44},
        {true, true, "E(1A08)", 40},
    };
    for (const auto& row : rows) {
        bool swapped = true;
        const TShortStr layout = LookupLayout(0x01, row.Eight, row.Two, swapped);
        EXPECT_EQ(layout, std::string("A(1U02)B(2U025H02)D(1P09)") + row.Group + "I(12131309)J(12131309)");
        const TCompiled c = CompileFor(0x01, "ABDEIJ", row.Eight, row.Two);
        ASSERT_TRUE(c.Ok);
        EXPECT_EQ(c.Layout.RecordSize(), row.RecordSize);
        EXPECT_EQ(c.Sizes[GroupIndex('E')], row.RecordSize - 32);
    }
}

TEST(LayoutCompile, File01WithAllGroups)
{
    const TCompiled c = CompileFor(0x01, "ABDEIJ");
    ASSERT_TRUE(c.Ok);
    // Members are repeat count, type, bytes and column width. "1P09" becomes {1, ftAmount2, 4, 9}:
    // nine characters are eight digits and a point, packed into four bytes.
    const std::vector<TFieldDesc> expected = {
        {1, ftBcd, 1, 2},     {2, ftBcd, 1, 2},      {5, ftHex, 1, 2},
        {1, ftAmount2, 4, 9}, {1, ftText, 16, 16},   {1, ftSigned2, 6, 13},
        {1, ftSigned3, 4, 9}, {1, ftSigned2, 6, 13}, {1, ftSigned3, 4, 9},
    };
    EXPECT_EQ(std::vector<TFieldDesc>(c.Layout.Fields().begin(), c.Layout.Fields().end()), expected);
    // Index 0 is A and 9 is J. C, at index 2, is not selected and must be 0.
    TGroupSizes sizes{};
    sizes[0] = 1;
    sizes[1] = 7;
    sizes[3] = 4;
    sizes[4] = 16;
    sizes[8] = 10;
    sizes[9] = 10;
    EXPECT_EQ(c.Sizes, sizes);
    EXPECT_EQ(c.Layout.RecordSize(), 48);
    EXPECT_EQ(c.BlockDigits, 0);
}

// A leading digit in the selection wins over the one in the catalogue, even 0. File 42 starts with
// 2, so "AIJ" gives 2 but "1AI" gives 1; file 12 has none, and "3B" supplies it.
TEST(LayoutCompile, BlockDigitsComeFromCatalogueUnlessTheSelectionGivesThem)
{
    struct TRow {
        std::uint8_t File;
        const char* Selection;
        std::uint8_t Digits;
        unsigned RecordSize;
    };
    const TRow rows[] = {
        {0x42, "AIJ", 2, 20}, {0x42, "1AI", 1, 11}, {0x42, "0A", 0, 2},
        {0x12, "2AB", 2, 18}, {0x12, "3B", 3, 15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Selection);
        const TCompiled c = CompileFor(row.File, row.Selection);
        ASSERT_TRUE(c.Ok);
        EXPECT_EQ(c.BlockDigits, row.Digits);
        EXPECT_EQ(c.Layout.RecordSize(), row.RecordSize);
    }
}

TEST(LayoutCompile, CatalogueGroupsLeftOutAreSkipped)
{
    // B lies between A and C in the catalogue but adds no field and no bytes, so C follows A
    // directly and the record has two bytes.
    const TCompiled c = CompileFor(0x41, "AC");
    ASSERT_TRUE(c.Ok);
    const std::vector<TFieldDesc> expected = {{1, ftBinary, 1, 2}, {1, ftHex, 1, 2}};
    EXPECT_EQ(std::vector<TFieldDesc>(c.Layout.Fields().begin(), c.Layout.Fields().end()), expected);
    TGroupSizes sizes{};
    sizes[GroupIndex('A')] = 1;
    sizes[GroupIndex('C')] = 1;
    EXPECT_EQ(c.Sizes, sizes);
    EXPECT_EQ(c.Layout.RecordSize(), 2);
}

TEST(LayoutCompile, SpelledOutGroupsReplaceTheCatalogue)
{
    const TCompiled bare = CompileFor(NoEntry, "A(1U04)B(1A20)");
    ASSERT_TRUE(bare.Ok);
    EXPECT_EQ(bare.Layout.RecordSize(), 22);
    EXPECT_EQ(bare.Sizes[0], 2);
    EXPECT_EQ(bare.Sizes[1], 20);

    // The number of a token is read like any decimal text: "1U 6" is U06.
    const TCompiled loose = CompileFor(NoEntry, "A(1U 6)");
    ASSERT_TRUE(loose.Ok);
    EXPECT_EQ(loose.Layout.RecordSize(), 3);

    // B spelled out, A and D from the catalogue of file 01 around it.
    const TCompiled mixed = CompileFor(0x01, "AB(1U021P09)D");
    ASSERT_TRUE(mixed.Ok);
    // The second ftBcd and the first ftAmount2 are the spelled-out B. The catalogue's own B would
    // have 7 bytes; this one has 5.
    const std::vector<TFieldDesc> expected = {
        {1, ftBcd, 1, 2}, {1, ftBcd, 1, 2}, {1, ftAmount2, 4, 9}, {1, ftAmount2, 4, 9}};
    EXPECT_EQ(std::vector<TFieldDesc>(mixed.Layout.Fields().begin(), mixed.Layout.Fields().end()), expected);
    EXPECT_EQ(mixed.Sizes[1], 5);
    EXPECT_EQ(mixed.Layout.RecordSize(), 10);
}

TEST(LayoutCompile, InvalidSelectionsFailAndLeaveNothingBehind)
{
    struct TRow {
        std::uint8_t File;
        const char* Selection;
    };
    // Among the causes are groups against catalogue order ("BA"), a group given twice, a letter
    // the file lacks ("AF"), a repeat count of zero, an unclosed parenthesis and too many bytes:
    // "9A20" twice makes 360. "GU02" and "1U0X" pass ParseFieldToken, with count 0 and size 0, and
    // are refused only by Compile.
    const TRow rows[] = {
        {0x01, ""},
        {0x01, "BA"},
        {0x01, "AA(1U02)"},
        {0x01, "Av(1U02)"},
        {0x01, "AF"},
        {0x01, "A["},
        {0x01, "2"},
        {0x01, "4A"},
        {NoEntry, "AB"},
        {NoEntry, "A(0U02)"},
        {NoEntry, "A(1E08)"},
        {NoEntry, "A(1Q02)"},
        {NoEntry, "A(1U03)"},
        {NoEntry, "A(1*08)"},
        {NoEntry, "A(1U021U02"},
        {NoEntry, "A(1U02]"},
        {NoEntry, "A(1U0)"},
        {NoEntry, "A(FA99)"},
        {NoEntry, "A(9A20)B(9A20)"},
        {NoEntry, "A(GU02)"},
        {NoEntry, "A(1U0X)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Selection);
        const TCompiled c = CompileFor(row.File, row.Selection);
        EXPECT_FALSE(c.Ok);
        EXPECT_EQ(c.Layout.RecordSize(), 0);
        EXPECT_TRUE(c.Layout.Fields().empty());
        // CompileFor had filled the sizes with 77, so a sum of 0 means that a failed Compile
        // clears them.
        EXPECT_EQ(SumOf(c.Sizes), 0u);
        TRecordLayout layout = c.Layout;
        layout.Rewind();
        EXPECT_TRUE(layout.AtEnd());
    }
}

// Groups that are passed over are still parsed: the cut token "1U0" in A spoils a selection of B,
// and so does a parenthesis without a letter. The first call shows that the selection itself is
// valid.
TEST(LayoutCompile, BrokenCatalogueGroupIsRefusedWhenSkipped)
{
    TRecordLayout layout;
    std::uint8_t digits = 0;
    TGroupSizes sizes{};
    EXPECT_TRUE(layout.Compile("B", "A(1U02)B(1U02)", digits, sizes));
    EXPECT_FALSE(layout.Compile("B", "A(1U0)B(1U02)", digits, sizes));
    EXPECT_FALSE(layout.Compile("C", "A(1U02)(1U02)C(1U02)", digits, sizes));
}

TEST(LayoutCompile, FieldListHoldsAtMostWhatAShortStringHolds)
{
    // Builds one group from the given number of tokens. With 63 the text has 2 + 63 * 4 + 1 = 255
    // characters; one token more must fail.
    auto selection = [](std::size_t tokens) {
        std::string s = "A(";
        for (std::size_t i = 0; i < tokens; ++i)
            s += "1U02";
        return s + ")";
    };
    TRecordLayout layout;
    std::uint8_t digits = 0;
    TGroupSizes sizes{};
    ASSERT_TRUE(layout.Compile(selection(TRecordLayout::MaxFields), "", digits, sizes));
    EXPECT_EQ(layout.Fields().size(), 63u);
    EXPECT_FALSE(layout.Compile(selection(TRecordLayout::MaxFields + 1), "", digits, sizes));
}

TEST(LayoutIteration, RepeatCountsAreReturnedOneByOne)
{
    TRecordLayout layout;
    std::uint8_t digits = 0;
    TGroupSizes sizes{};
    ASSERT_TRUE(layout.Compile("A(5U061A04)", "", digits, sizes));
    // The second pass shows that Rewind also restores the repeat count, which the first pass has
    // used up: "5U06" must again give five fields before the text field.
    for (int pass = 0; pass < 2; ++pass) {
        layout.Rewind();
        TFieldType type = ftSkip;
        std::uint8_t size = 0, width = 0;
        for (int i = 0; i < 5; ++i) {
            ASSERT_FALSE(layout.AtEnd());
            ASSERT_TRUE(layout.NextField(type, size, width));
            EXPECT_EQ(type, ftBcd);
            EXPECT_EQ(size, 3);
            EXPECT_EQ(width, 6);
        }
        ASSERT_TRUE(layout.NextField(type, size, width));
        EXPECT_EQ(type, ftText);
        EXPECT_EQ(size, 4);
        EXPECT_TRUE(layout.AtEnd());
        EXPECT_FALSE(layout.NextField(type, size, width));
    }
}

// 'A' to 'Z' are 0 to 25 and 'a' to 'z' 27 to 52. Index 26 is a gap: GroupLetter turns it into
// '[', but GroupIndex answers 255 for '['. 'v' has index 48 here, although Compile refuses it as a
// group.
TEST(LayoutGroups, IndexAndLetter)
{
    struct TRow {
        char Letter;
        std::uint8_t Index;
    };
    const TRow rows[] = {{'A', 0},   {'Z', 25},  {'a', 27},  {'u', 47},  {'v', 48},  {'z', 52},
                         {'[', 255}, {'@', 255}, {'`', 255}, {'{', 255}, {'1', 255}, {'(', 255}};
    for (const auto& row : rows)
        EXPECT_EQ(GroupIndex(row.Letter), row.Index) << row.Letter;
    EXPECT_EQ(GroupLetter(27), 'a');
    EXPECT_EQ(GroupLetter(26), '[');
    EXPECT_EQ(GroupLetter(0), 'A');
    EXPECT_EQ(GroupLetter(47), 'u');
    for (std::uint8_t i = 0; i <= 52; ++i) {
        if (i != 26) {
            EXPECT_EQ(GroupIndex(GroupLetter(i)), i);
        }
    }
}

TEST(LayoutTokens, EveryTypeLetterAndItsRule)
{
    struct TRow {
        const char* Token;
        bool Valid;
        std::uint8_t Count;
        TFieldType Type;
        std::uint8_t Size;
        std::uint8_t Width;
    };
    // The number means something else for each letter. "1H04" counts digits, two to a byte; "2h50"
    // counts bytes, shown in 100 characters; "1B16" counts bits. For "1213" the width 13 is a
    // sign, a point and eleven digits, with the sign nibble six bytes. In "1D25" 2 is the bytes
    // and 5 the width. Count F is 15, G and "a" give 0, and unreadable numbers such as "0X" give
    // 0.
    const TRow rows[] = {
        {"1H04", true, 1, ftHex, 2, 4},
        {"1H03", false},
        {"2h50", true, 2, ftHex, 50, 100},
        {"1h07", true, 1, ftHex, 7, 14},
        {"1B16", true, 1, ftBits, 2, 16},
        {"1B12", false},
        {"3A08", true, 3, ftText, 8, 8},
        {"FU06", true, 15, ftBcd, 3, 6},
        {"1U03", false},
        {"1S06", true, 1, ftSignedBcd, 3, 6},
        {"1S02", true, 1, ftSignedBcd, 1, 2},
        {"1S00", false},
        {"1S03", false},
        {"1P09", true, 1, ftAmount2, 4, 9},
        {"1P05", true, 1, ftAmount2, 2, 5},
        {"1P03", false},
        {"1P08", false},
        {"1213", true, 1, ftSigned2, 6, 13},
        {"1203", false},
        {"1307", true, 1, ftSigned3, 3, 7},
        {"1305", false},
        {"1E08", true, 1, ftEmpty, 0, 8},
        {"1407", true, 1, ftSigned4, 3, 7},
        {"1405", false},
        {"1R05", true, 1, ftAmount3, 2, 5},
        {"1R06", false},
        {"1V07", true, 1, ftAmount4, 3, 7},
        {"1V05", false},
        {"1X09", true, 1, ftAmount6, 4, 9},
        {"1X07", false},
        {"1D12", true, 1, ftBinary, 1, 2},
        {"1D25", true, 1, ftBinary, 2, 5},
        {"1D49", true, 1, ftBinary, 4, 9},
        {"1D50", false},
        {"1D10", false},
        {"1D01", false},
        {"1K14", true, 1, ftCode, 7, 14},
        {"1K13", false},
        {"1.05", true, 1, ftFiller, 5, 0},
        {"1n13", true, 1, ftReversed2, 6, 13},
        {"1n04", false},
        {"0U02", true, 0, ftBcd, 1, 2},
        {"1Q02", false},
        {"*U02", false},
        {"1U0", false},
        {"GU02", true, 0, ftBcd, 1, 2},
        {"1U0X", true, 1, ftBcd, 0, 0},
        {"aU02", true, 0, ftBcd, 1, 2},
        {"1U 6", true, 1, ftBcd, 3, 6},
        {"1U6 ", true, 1, ftBcd, 3, 6},
        {"1A-9", true, 1, ftText, 9, 9},
        {"1h_x", true, 1, ftHex, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Token);
        std::uint8_t count = 0, width = 0, size = 0;
        TFieldType type = ftSkip;
        ASSERT_EQ(ParseFieldToken(row.Token, count, type, width, size), row.Valid);
        // The outputs of a refused token are not looked at; such rows leave their last members
        // out, which makes them zero.
        if (!row.Valid) continue;
        EXPECT_EQ(count, row.Count);
        EXPECT_EQ(type, row.Type);
        EXPECT_EQ(size, row.Size);
        EXPECT_EQ(width, row.Width);
    }
}

TEST(LayoutTokens, SkipIsParsedWithoutByteSize)
{
    // size starts at 42 and must keep it: a skip token sets count, type and width but writes no
    // byte size. type starts as something other than ftSkip, so its change is seen.
    std::uint8_t count = 0, width = 0, size = 42;
    TFieldType type = ftHex;
    ASSERT_TRUE(ParseFieldToken("3*12", count, type, width, size));
    EXPECT_EQ(type, ftSkip);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(size, 42);
}

} // namespace
} // namespace vartoki

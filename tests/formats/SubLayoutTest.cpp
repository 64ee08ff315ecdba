// Sub-layouts of the mixed files: applying field tokens to a part of a record,
// and the tables that choose them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/formats/SubLayout.h>

namespace vartoki {
namespace {

// Failing rows leave out the last two members, which are then empty and are not compared.
struct TEncodeCase {
    const char* Name;
    const char* SubLayout;
    std::string Line;
    TSubLayoutResult Result;
    std::string Bytes; // on success
    std::string Rest;  // of the line, on success
};

class SubLayoutEncodeTest : public ::testing::TestWithParam<TEncodeCase> {};

// EncodeSubLayout moves the view past the columns it has used, so afterwards the view itself holds
// the rest of the line. After a failure the test checks neither the bytes nor the view, so it
// promises nothing about their contents.
TEST_P(SubLayoutEncodeTest, ColumnsBecomeBytes)
{
    const TEncodeCase& c = GetParam();
    std::string_view line = c.Line;
    TShortStr bytes;
    ASSERT_EQ(EncodeSubLayout(line, c.SubLayout, bytes), c.Result);
    if (c.Result != TSubLayoutResult::Done) return;
    EXPECT_EQ(bytes.Str(), c.Bytes);
    EXPECT_EQ(std::string(line), c.Rest);
}

// A token is four characters: a repeat digit, a type and a two-digit width. "1U021.031U02" is
// therefore U02, a filler of three bytes and U02, and "12,34," gives 12 00 00 00 34. BadToken
// means that the layout is wrong, BadField that the data does not suit a valid token. In
// "PartialToken" the first token is good, but the three characters left over still fail the call.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubLayoutEncodeTest,
    ::testing::Values(
        // Fillers take no column: the second U column follows the first at once.
        TEncodeCase{"FillerTakesNoColumn", "1U021.031U02", "12,34,", TSubLayoutResult::Done,
                    std::string("\x12\0\0\0\x34", 5), ""},
        TEncodeCase{"RepeatsAndRest", "2h01", "0A;FF;rest", TSubLayoutResult::Done, "\x0A\xFF", "rest"},
        // E has a column, ignored, and no bytes.
        TEncodeCase{"EmptyField", "1E031U02", "xyz,07,", TSubLayoutResult::Done, "\x07", ""},
        TEncodeCase{"LastSeparatorMissing", "1U02", "12", TSubLayoutResult::Done, "\x12", ""},
        TEncodeCase{"ColumnTooShort", "1U04", "12", TSubLayoutResult::BadField},
        TEncodeCase{"NoEncoderForReversed", "1n05", " 1.00,", TSubLayoutResult::BadField},
        TEncodeCase{"UnknownType", "1Q02", "12,", TSubLayoutResult::BadToken},
        TEncodeCase{"BrokenRule", "1U03", "123,", TSubLayoutResult::BadToken},
        TEncodeCase{"Skip", "1*02", "12,", TSubLayoutResult::BadToken},
        TEncodeCase{"PartialToken", "1U021U0", "12,34,", TSubLayoutResult::BadToken}),
    [](const auto& info) { return std::string(info.param.Name); });

// The mirror of the encode case: Record holds the raw bytes and Line the columns expected from
// them, each with its closing comma.
struct TDecodeCase {
    const char* Name;
    const char* SubLayout;
    std::string Record;
    TSubLayoutResult Result;
    std::string Line; // on success
};

class SubLayoutDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(SubLayoutDecodeTest, BytesBecomeColumns)
{
    const TDecodeCase& c = GetParam();
    std::string_view record = c.Record;
    // Starts with text already in the line to show that columns are appended and that earlier ones
    // are kept.
    TShortStr line("X,");
    ASSERT_EQ(DecodeSubLayout(record, c.SubLayout, line), c.Result);
    if (c.Result != TSubLayoutResult::Done) return;
    EXPECT_EQ(line.Str(), "X," + c.Line);
    // The view is moved forward as bytes are read, so an empty view proves that the layout
    // accounted for the whole record.
    EXPECT_TRUE(record.empty());
}

// Decoding is not an exact inverse of encoding. The byte 04 comes back as " 4", with a blank for
// the leading zero, filler bytes are skipped whatever they hold, and an E field gives as many
// blanks as its width without reading a byte. A nibble above 9, as in 1A, is refused for U.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubLayoutDecodeTest,
    ::testing::Values(TDecodeCase{"FillerGivesNoColumn", "1U021.031U02",
                                  std::string("\x12\xFF\xFF\xFF\x04", 5), TSubLayoutResult::Done, "12, 4,"},
                      TDecodeCase{"EmptyFieldGivesBlanks", "1E031h01", "\x5A", TSubLayoutResult::Done,
                                  "   ,5A,"},
                      TDecodeCase{"Reversed", "1n05", "\x12\x3D", TSubLayoutResult::Done, " 1.23,"},
                      TDecodeCase{"NotBcd", "1U02", "\x1A", TSubLayoutResult::BadField},
                      TDecodeCase{"RecordTooShort", "1h02", "\x01", TSubLayoutResult::BadField},
                      TDecodeCase{"UnknownType", "1Q02", "\x01", TSubLayoutResult::BadToken}),
    [](const auto& info) { return std::string(info.param.Name); });

// The layouts tried here are alternatives for the same stretch of a record, so their sizes must
// agree. An edit that lengthens one field has to shorten another. The layout for the rest must
// cover exactly five such stretches.
TEST(MixedLayoutTest, RecordsOfFile92Have17BytesAfterTheCode)
{
    for (std::string_view layout : {Mixed92First, Mixed92Text, Mixed92Totals}) {
        std::size_t bytes = 0;
        ASSERT_TRUE(SubLayoutBytes(layout, bytes)) << layout;
        EXPECT_EQ(bytes, Mixed92GroupB) << layout;
    }
    std::size_t rest = 0;
    ASSERT_TRUE(SubLayoutBytes(Mixed92Rest, rest));
    EXPECT_EQ(rest, 5 * Mixed92GroupB);
}

TEST(MixedLayoutTest, KindsOfFile92ByTheFirstByte)
{
    struct TCase {
        std::uint8_t First;
        char Kind;
    };
    for (TCase c : {TCase{0xF0, 'D'}, TCase{0xF1, 'G'}, TCase{0xF2, 'P'}, TCase{0xF3, 'K'}, TCase{0xF4, 'E'},
                    TCase{0x00, 'E'}, TCase{0xEF, 'E'}}) {
        std::string_view layout = Mixed92KindLayout(c.First);
        // The first character is the kind and not part of a token, so it has to be cut off before
        // the remainder is measured as a sub-layout. 0xF4, 0x00 and 0xEF show that first bytes
        // outside 0xF0 to 0xF3 fall to kind 'E'.
        EXPECT_EQ(layout[0], c.Kind) << int(c.First);
        std::size_t bytes = 0;
        ASSERT_TRUE(SubLayoutBytes(layout.substr(1), bytes)) << layout;
        EXPECT_EQ(bytes, Mixed92GroupB) << layout;
    }
}

// These layouts also stand in for one another in the same 50 bytes, so a field changed in one of
// them must not alter its total.
TEST(MixedLayoutTest, RecordsOfFile76Have50BytesAfterTheNumber)
{
    for (std::string_view layout : {Mixed76First, Mixed76Skipped, Mixed76Sixth}) {
        std::size_t bytes = 0;
        ASSERT_TRUE(SubLayoutBytes(layout, bytes)) << layout;
        EXPECT_EQ(bytes, 50u) << layout;
    }
}

TEST(MixedLayoutTest, EveryTypeLayoutDescribes48Bytes)
{
    // Goes through all 65536 codes, so no type can select a layout of the wrong size. The counter
    // is wider than the code on purpose: a std::uint16_t is never above 0xFFFF and the loop would
    // not end.
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        std::string_view layout = Mixed76TypeLayout(static_cast<std::uint16_t>(code));
        std::size_t bytes = 0;
        ASSERT_TRUE(SubLayoutBytes(layout, bytes)) << std::hex << code;
        ASSERT_EQ(bytes, 48u) << std::hex << code << " " << layout;
    }
}

TEST(MixedLayoutTest, TypeCodesAndTheirRanges)
{
    struct TCase {
        std::uint16_t Code;
        std::string_view Layout;
    };
    constexpr std::string_view Articles = "1U021U061.071309121323096h011.011U021.031U021h011213";
    constexpr std::string_view TwoFlags = "1.1512131.081h011.111h011213";
    // A single filler of 48 bytes: the area is passed over and gives no column. Other, in
    // contrast, shows all 48 bytes as one hex field.
    constexpr std::string_view Nothing = "1.48";
    constexpr std::string_view Other = "1h48";
    // The codes sit on both sides of the range borders: 0x1209 is still TwoFlags while 0x120A is
    // Other, and 0x1900 and 0x19FF have the same layout. Articles is not one unbroken range, since
    // 0x0210 and 0x0215 fall to Other between codes that belong to it.
    for (TCase c :
         {TCase{0x0200, Articles}, TCase{0x0211, Articles}, TCase{0x0214, Articles}, TCase{0x0223, Articles},
          TCase{0x0210, Other}, TCase{0x0215, Other}, TCase{0x1900, TwoFlags}, TCase{0x19FF, TwoFlags},
          TCase{0x1209, TwoFlags}, TCase{0x120A, Other}, TCase{0x1E20, Nothing}, TCase{0xB902, Nothing},
          TCase{0xB900, "1.1512131.201h011213"},
          TCase{0xE500, "1U021.101309121323096h011.011U021.031U021h011213"}, TCase{0x0001, Other},
          TCase{0xFFFF, Other}}) {
        EXPECT_EQ(Mixed76TypeLayout(c.Code), c.Layout) << std::hex << c.Code;
    }
}

} // namespace
} // namespace vartoki

/*
 * Pins the text form of a header record by building it, reading it back and feeding altered copies
 * to the reader. Sample supplies one filled record, whose text is 24 characters of leading fields
 * followed by two hex digits per group. The altered copies are made by character position, so a
 * change of layout also moves the offsets used in these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include <vartoki/link/ByteBuffer.h>
#include <vartoki/protocol/HdrRecord.h>

namespace vartoki {
namespace {

THdrRecord Sample()
{
    THdrRecord h;
    h.A = 0x12;
    h.C = 0x01F4;
    h.D = 0xBEEF;
    h.E = 3;
    h.F = 1;
    // The largest value is 47 * 5 = 235, which still fits the byte; a factor of 6 would reach 282
    // and wrap.
    for (std::size_t i = 0; i < GroupCount; ++i)
        h.GroupSizes[i] = static_cast<std::uint8_t>(i * 5);
    return h;
}

TEST(HdrRecord, BuildsTheFieldsInOrder)
{
    std::string s = BuildHdr(Sample()).Str();
    ASSERT_EQ(s.size(), 120u);
    // Prefix 6, A 2, B 2, C 4, a fixed 00, D 4, E 2 and F 2 characters make the 24.
    EXPECT_EQ(s.substr(0, 24), "/HDR1/120001F400BEEF0301");
    EXPECT_EQ(s.substr(24, 6), "00050A");
    EXPECT_EQ(s.substr(118), "EB"); // 47 * 5
}

TEST(HdrRecord, ParseReadsBackWhatBuildWrote)
{
    THdrRecord back;
    ASSERT_TRUE(ParseHdr(BuildHdr(Sample()), back));
    THdrRecord want = Sample();
    EXPECT_EQ(back.A, want.A);
    EXPECT_EQ(back.B, want.B);
    EXPECT_EQ(back.C, want.C);
    EXPECT_EQ(back.D, want.D);
    EXPECT_EQ(back.E, want.E);
    EXPECT_EQ(back.F, want.F);
    EXPECT_EQ(back.GroupSizes, want.GroupSizes);
}

TEST(HdrRecord, RamAreaHeaderUsesB)
{
    THdrRecord h;
    h.B = 0xC1;
    THdrRecord back;
    ASSERT_TRUE(ParseHdr(BuildHdr(h), back));
    EXPECT_EQ(back.A, 0);
    EXPECT_EQ(back.B, 0xC1);
}

TEST(HdrRecord, FixedFieldIsSkippedWhenRead)
{
    std::string s = BuildHdr(Sample()).Str();
    // Offset 14 is the fixed pair between C and D; D must still be read from offset 16.
    s.replace(14, 2, "FF");
    THdrRecord back;
    ASSERT_TRUE(ParseHdr(TShortStr(s), back));
    EXPECT_EQ(back.D, 0xBEEF);
}

TEST(HdrRecord, RefusedHeadersLeaveTheRecordAlone)
{
    std::string good = BuildHdr(Sample()).Str();
    // Exactly one of A (offset 6) and B (offset 8) may be nonzero.
    std::string bothSet = good;
    bothSet.replace(8, 2, "C0");
    std::string noneSet = good;
    noneSet.replace(6, 2, "00");
    std::string lowerCase = good;
    lowerCase[30] = 'a';
    const std::pair<const char*, std::string> cases[] = {
        {"A and B", bothSet},         {"neither A nor B", noneSet}, {"lower case", lowerCase},
        {"119", good.substr(0, 119)}, {"121", good + "0"},
    };
    for (const auto& [name, text] : cases) {
        THdrRecord h;
        // A marker that Sample does not use, so a partly filled record would show.
        h.C = 777;
        EXPECT_FALSE(ParseHdr(TShortStr(text), h)) << name;
        EXPECT_EQ(h.C, 777) << name;
    }
}

TEST(HdrRecord, FirstSixCharactersAreNotExamined)
{
    std::string s = BuildHdr(Sample()).Str();
    s.replace(0, 6, "xyz%q!");
    THdrRecord h;
    EXPECT_TRUE(ParseHdr(TShortStr(s), h));
    EXPECT_EQ(h.A, 0x12);
}

TEST(HdrRecord, ShortVariantHasSixteenGroups)
{
    // 24 + 16 * 2 = 56 and 24 + 48 * 2 = 120.
    EXPECT_EQ(HdrLength(0), 56u);
    EXPECT_EQ(HdrLength(2), 120u);
    THdrRecord h = Sample();
    std::string s = BuildHdr(h, 0).Str();
    ASSERT_EQ(s.size(), 56u);
    THdrRecord back;
    ASSERT_TRUE(ParseHdr(TShortStr(s), back, 0));
    EXPECT_EQ(back.GroupSizes[15], h.GroupSizes[15]);
    EXPECT_EQ(back.GroupSizes[16], 0);
    EXPECT_FALSE(ParseHdr(TShortStr(s), back, 2));
}

TEST(HdrRecord, ParseHdrTextRefusesMoreThan250Bytes)
{
    TByteBuffer rx;
    rx.AppendStr(BuildHdr(Sample()).View());
    THdrRecord h;
    EXPECT_TRUE(ParseHdrText(rx, h));
    // 120 + 131 = 251, one byte over the limit.
    rx.AppendStr(std::string(131, '0'));
    EXPECT_FALSE(ParseHdrText(rx, h));
}

TEST(HdrRecord, HexTextIsUpperCaseOnly)
{
    EXPECT_TRUE(IsHexText(""));
    EXPECT_TRUE(IsHexText("0123456789ABCDEF"));
    EXPECT_FALSE(IsHexText("abc"));
    EXPECT_FALSE(IsHexText("12G"));
    EXPECT_FALSE(IsHexText("1 2"));
}

} // namespace
} // namespace vartoki

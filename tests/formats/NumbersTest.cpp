/*
 * Checks the number and text conversions of Numbers.h against tables of inputs and exact results.
 * Reading, formatting and byte packing run as value-parameterized suites: a case struct feeds one
 * test body, and the table below it supplies the rows. Helpers with few interesting inputs have
 * plain tests instead. Much of what is fixed here is lenient behaviour, such as stray bytes read
 * as zeros, silent wrap at 32 bits and cutting at 255 characters, so a changed result means
 * changed behaviour for callers. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <string>

#include <vartoki/formats/Numbers.h>

namespace vartoki {
namespace {

// Shared by the decimal, hex and hex-parameter suites, so the same text can be given a different
// expected value in each of them.
struct TParseCase {
    std::string text;
    std::int32_t expected;
};

class DecStrToIntTest : public ::testing::TestWithParam<TParseCase> {};

// A stray byte between digits keeps its place as a zero: "1A2" is 1*100 + 0*10 + 2 = 102. Strays
// after the last digit do not shift the number, so "12ab" stays 12 and does not become 1200. A
// minus sign is one more stray byte, hence "-5" gives 5.
TEST_P(DecStrToIntTest, ReadsDigitsAndCountsStrayBytesAsZero)
{
    EXPECT_EQ(DecStrToInt(TShortStr(GetParam().text)), GetParam().expected)
        << "\"" << GetParam().text << "\"";
}

// The large values fix the wrap modulo 2^32: 4294967296 is 2^32 and leaves 0, 4294967295 has all
// 32 bits set and reads as -1, and 2147483648 sets just the sign bit, which is INT32_MIN.
INSTANTIATE_TEST_SUITE_P(Cases, DecStrToIntTest,
                         ::testing::Values(TParseCase{"", 0}, TParseCase{"12ab", 12}, TParseCase{"12 ", 12},
                                           TParseCase{" 7", 7}, TParseCase{"1 2", 102}, TParseCase{"-5", 5},
                                           TParseCase{"abc", 0}, TParseCase{"4294967296", 0},
                                           TParseCase{"4294967295", -1}, TParseCase{"2147483648", INT32_MIN},
                                           TParseCase{"0019200", 19200}, TParseCase{"1A2", 102}));

class HexStrToIntTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(HexStrToIntTest, ReadsUpperCaseDigitsOnly)
{
    EXPECT_EQ(HexStrToInt(TShortStr(GetParam().text)), GetParam().expected)
        << "\"" << GetParam().text << "\"";
}

// Trailing strays are not all alike here. "1G" and "1Z" keep the last place as a zero digit and
// give 0x10 = 16, while "1f" and "0C/" drop it and give 1 and 12. "100000000" is 2^32, so its
// leading 1 is shifted out and 0 remains.
INSTANTIATE_TEST_SUITE_P(Cases, HexStrToIntTest,
                         ::testing::Values(TParseCase{"C0", 192}, TParseCase{"1F", 31}, TParseCase{"1f", 1},
                                           TParseCase{"1G", 16}, TParseCase{"0C/", 12},
                                           TParseCase{"FFFFFFFF", -1}, TParseCase{"", 0},
                                           TParseCase{"1ff", 1}, TParseCase{"1Z", 16}, TParseCase{"a1", 1},
                                           TParseCase{"100000000", 0}, TParseCase{"3F8", 0x3F8}));

class HexParamToIntTest : public ::testing::TestWithParam<TParseCase> {};

// /T and /M: lower-case digits are their upper-case forms; anything else as HexStrToInt.
TEST_P(HexParamToIntTest, TakesLowerCaseDigitsAsUpperCase)
{
    EXPECT_EQ(HexParamToInt(TShortStr(GetParam().text)), GetParam().expected)
        << "\"" << GetParam().text << "\"";
}

// Of the lower-case letters, a to f are raised: "aB" is 10*16 + 11 = 171. The "g" in "1g" is not
// turned into "G", because "1G" would give 16 as in the table above, and 1 is expected.
INSTANTIATE_TEST_SUITE_P(Cases, HexParamToIntTest,
                         ::testing::Values(TParseCase{"1f", 31}, TParseCase{"1F", 31}, TParseCase{"c0", 192},
                                           TParseCase{"aB", 171}, TParseCase{"1g", 1}, TParseCase{"", 0},
                                           TParseCase{"ffffffff", -1}, TParseCase{"0c/", 12}));

struct TColumnCase {
    std::string text;
    bool valid;
    std::int32_t expected;
};

class DecColumnToIntTest : public ::testing::TestWithParam<TColumnCase> {};

// A number column holds leading blanks and digits, nothing else.
TEST_P(DecColumnToIntTest, AcceptsLeadingBlanksAndDigitsOnly)
{
    // Starts at -1, which no row expects, so the refused rows prove that a failed call writes 0
    // and does not leave the old value in place.
    std::int32_t value = -1;
    EXPECT_EQ(DecColumnToInt(GetParam().text, value), GetParam().valid) << "\"" << GetParam().text << "\"";
    EXPECT_EQ(value, GetParam().expected) << "\"" << GetParam().text << "\"";
}

// Stricter than DecStrToInt: a blank after a digit, a sign, a tab or the letter O in place of a
// zero refuses the whole column. A column of blanks alone, or an empty one, is refused too and
// does not count as a valid 0.
INSTANTIATE_TEST_SUITE_P(Cases, DecColumnToIntTest,
                         ::testing::Values(TColumnCase{"00001", true, 1}, TColumnCase{"    7", true, 7},
                                           TColumnCase{"12345", true, 12345}, TColumnCase{" 1", true, 1},
                                           TColumnCase{"0001O", false, 0}, TColumnCase{"O0001", false, 0},
                                           TColumnCase{"   1 ", false, 0}, TColumnCase{"1 2", false, 0},
                                           TColumnCase{"     ", false, 0}, TColumnCase{"", false, 0},
                                           TColumnCase{"-5", false, 0}, TColumnCase{"+5", false, 0},
                                           TColumnCase{"\t5", false, 0}));

struct THexBytesCase {
    std::string text;
    std::string expected;
};

class HexToBytesTest : public ::testing::TestWithParam<THexBytesCase> {};

// The text is both input and output. The second argument is the capacity in characters, which
// matters when an odd number of digits needs one more for padding.
TEST_P(HexToBytesTest, PacksPairsInPlace)
{
    TShortStr text(GetParam().text);
    HexToBytes(text, 255);
    EXPECT_EQ(text.Str(), GetParam().expected);
}

// An odd text is padded with a "0" on the right: "414" becomes "4140" and then 41 40. Lower-case
// digits count as zero, so "4g" gives 40 and "ff" gives a single 00. The expected strings carry
// explicit lengths because a zero byte would otherwise end the literal.
INSTANTIATE_TEST_SUITE_P(Cases, HexToBytesTest,
                         ::testing::Values(THexBytesCase{"414", std::string("\x41\x40", 2)},
                                           THexBytesCase{"", ""}, THexBytesCase{"4g", std::string("\x40", 1)},
                                           THexBytesCase{"00FF10", std::string("\x00\xFF\x10", 3)},
                                           THexBytesCase{"ff", std::string("\x00", 1)}));

TEST(HexToBytes, OddTextAtCapacityLosesItsLastDigit)
{
    // 255 is 2*127 + 1. With the text already at capacity the padding digit has no room, so the
    // 127 full pairs are packed and the last "1" is dropped.
    TShortStr full(std::string(255, '1'));
    HexToBytes(full, 255);
    EXPECT_EQ(full.Str(), std::string(127, '\x11'));

    TShortStr odd("ABC");
    HexToBytes(odd, 3); // no room for the padding "0"
    EXPECT_EQ(odd.Str(), "\xAB");
}

// A width of -1 asks for as many characters as the value needs. A width of 0 or more is the exact
// length of the result, up to the limit tested further down.
struct TFormatCase {
    std::int32_t value;
    int width;
    std::string expected;
};

class IntToHexStrTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(IntToHexStrTest, FormatsUpperCase)
{
    const auto& c = GetParam();
    EXPECT_EQ(IntToHexStr(c.value, c.width).Str(), c.expected) << c.value << " width " << c.width;
}

// Negative values are formatted by their 32-bit pattern, so -1 at natural width is eight F digits.
// A width that is too small keeps the low digits: 0x1234 at width 2 gives "34", and width 0 gives
// an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntToHexStrTest,
    ::testing::Values(TFormatCase{0, -1, "0"}, TFormatCase{255, -1, "FF"}, TFormatCase{255, 4, "00FF"},
                      TFormatCase{0x1234, 2, "34"}, TFormatCase{-1, 4, "FFFF"}, TFormatCase{5, 0, ""},
                      TFormatCase{0xABCDEF, -1, "ABCDEF"}, TFormatCase{0x1200, 4, "1200"},
                      TFormatCase{0x0101, 4, "0101"}, TFormatCase{-1, -1, "FFFFFFFF"},
                      TFormatCase{INT32_MIN, -1, "80000000"}, TFormatCase{0x12, 10, "0000000012"}));

class IntToDecStrTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(IntToDecStrTest, FormatsDecimal)
{
    const auto& c = GetParam();
    EXPECT_EQ(IntToDecStr(c.value, c.width).Str(), c.expected) << c.value << " width " << c.width;
}

// The sign takes one place of the width and the zeros go after it: -42 at width 4 is "-042".
// Cutting works from the left as in hex, so 10 at width 1 is "0". INT32_MIN has its own row
// because its magnitude does not fit a signed 32-bit integer.
INSTANTIATE_TEST_SUITE_P(Cases, IntToDecStrTest,
                         ::testing::Values(TFormatCase{0, -1, "0"}, TFormatCase{7, 3, "007"},
                                           TFormatCase{1234, 2, "34"}, TFormatCase{1234, -1, "1234"},
                                           TFormatCase{5, 0, ""}, TFormatCase{INT32_MAX, -1, "2147483647"},
                                           TFormatCase{-5, -1, "-5"},
                                           TFormatCase{INT32_MIN, -1, "-2147483648"},
                                           TFormatCase{-42, 4, "-042"}, TFormatCase{10, 1, "0"}));

// A width of 300 is reduced to 255, the longest short string. The last character is still '1', so
// what is lost are leading zeros and not the digits of the value.
TEST(IntToStr, WidthBeyondAShortStringIsCut)
{
    EXPECT_EQ(IntToHexStr(1, 300).Length(), 255u);
    EXPECT_EQ(IntToDecStr(1, 300).Last(), '1');
    EXPECT_EQ(IntToDecStr(1, 300).Length(), 255u);
}

// The first byte weighs most: 01 02 is 1*256 + 2 = 258. With five bytes the leading 09 is pushed
// out of the 32 bits, and an empty string gives 0.
TEST(BytesToInt, IsBigEndianAndKeepsTheLastFourBytes)
{
    EXPECT_EQ(BytesToInt(TShortStr(std::string("\x01\x02", 2))), 258);
    EXPECT_EQ(BytesToInt(TShortStr()), 0);
    EXPECT_EQ(BytesToInt(TShortStr(std::string("\xFF\xFF\xFF\xFF", 4))), -1);
    EXPECT_EQ(BytesToInt(TShortStr(std::string("\x09\x01\x02\x03\x04", 5))), 0x01020304);
}

TEST(SwapBlocks, ExchangesExactlyCountBytes)
{
    char a[] = "abcdef";
    char b[] = "123456";
    // The count is four of six, so "ef" and "56" must stay where they are. The call with a count
    // of 0 after it must change nothing.
    SwapBlocks(a, b, 4);
    EXPECT_STREQ(a, "1234ef");
    EXPECT_STREQ(b, "abcd56");
    SwapBlocks(a, b, 0);
    EXPECT_STREQ(a, "1234ef");

    // 255 bytes is the full length of a short string; the whole of both blocks must change places.
    std::string x(255, 'x'), y(255, 'y');
    SwapBlocks(x.data(), y.data(), 255);
    EXPECT_EQ(x, std::string(255, 'y'));
    EXPECT_EQ(y, std::string(255, 'x'));
}

TEST(MinInt, GivesTheSmaller)
{
    EXPECT_EQ(MinInt(3, 3), 3);
    EXPECT_EQ(MinInt(-1, 2), -1);
    EXPECT_EQ(MinInt(2, -1), -1);
}

TEST(DigitValues, OnlyUpperCaseHexDigitsHaveValues)
{
    // Runs through all 256 byte values, so lower-case letters, punctuation and bytes above 127 are
    // all proved to have the value 0 and not some offset from '0' or 'A'.
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<std::uint8_t>(c);
        int hex = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 0;
        int dec = (c >= '0' && c <= '9') ? c - '0' : 0;
        EXPECT_EQ(HexValue(b), hex) << c;
        EXPECT_EQ(DecValue(b), dec) << c;
    }
}

} // namespace
} // namespace vartoki

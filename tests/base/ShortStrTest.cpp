/*
 * Checks a byte string of at most 255 bytes through construction, appending, resizing, slicing and
 * joining. Input past the limit is cut without an error, and a zero byte counts as content rather
 * than as an end.
 */
#include <gtest/gtest.h>

#include <string>

#include <vartoki/base/ShortStr.h>

namespace vartoki {
namespace {

TEST(ShortStrTest, AssignAndAppendCutAt255Bytes)
{
    TShortStr text(std::string(300, 'a'));
    EXPECT_EQ(text.Length(), 255u);

    TShortStr grown(std::string(250, 'b'));
    // 250 + 10 bytes would be 260, so five of the ten fit and the later appends change nothing.
    grown += "0123456789";
    EXPECT_EQ(grown.Length(), 255u);
    EXPECT_EQ(grown.View().substr(250), "01234");
    grown += 'x';
    grown.Append("more");
    EXPECT_EQ(grown.Length(), 255u);
    EXPECT_EQ(grown.Last(), '4');
}

TEST(ShortStrTest, HoldsAnyByteIncludingZero)
{
    // The count of 3 is needed: without it std::string would stop at the leading zero and be
    // empty.
    TShortStr text(std::string("\x00\xFF\x04", 3));
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(text.Byte(0), 0x00);
    EXPECT_EQ(text.Byte(1), 0xFF);
    EXPECT_EQ(text.Last(), 0x04);
    EXPECT_EQ(TShortStr().Last(), 0);
    EXPECT_EQ(TShortStr(static_cast<const char*>(nullptr)).Length(), 0u);
}

TEST(ShortStrTest, SetLengthCutsOrPadsWithZeros)
{
    TShortStr text("ABCDEF");
    text.SetLength(2);
    EXPECT_EQ(text, "AB");
    text.SetLength(4);
    EXPECT_EQ(text.Str(), std::string("AB\0\0", 4));
    text.SetLength(1000);
    EXPECT_EQ(text.Length(), 255u);
}

TEST(ShortStrTest, SubCopiesWhatIsThere)
{
    TShortStr text("ABCDE");
    struct TCase {
        std::size_t pos;
        std::size_t count;
        const char* expected;
    };
    // The text has 5 bytes: a start at 5 or 9 gives an empty string, and a count past the end is
    // shortened.
    for (TCase c : {TCase{0, 2, "AB"}, TCase{3, 10, "DE"}, TCase{5, 1, ""}, TCase{9, 1, ""}, TCase{1, 0, ""},
                    TCase{2, TShortStr::MaxLength, "CDE"}})
        EXPECT_EQ(text.Sub(c.pos, c.count), c.expected) << c.pos << "," << c.count;
}

TEST(ShortStrTest, ConcatenationKeepsTheLimit)
{
    TShortStr left(std::string(200, 'l'));
    TShortStr joined = left + TShortStr(std::string(100, 'r'));
    EXPECT_EQ(joined.Length(), 255u);
    EXPECT_EQ(joined.Byte(199), 'l');
    EXPECT_EQ(joined.Byte(200), 'r');
    EXPECT_EQ(left.Length(), 200u); // the operands stay as they were
}

} // namespace
} // namespace vartoki

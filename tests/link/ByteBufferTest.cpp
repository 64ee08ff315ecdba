/*
 * Pins down how TByteBuffer sizes its memory and how it reads a range. Capacity follows the length
 * up and down in steps of 250 bytes and ends at 64000, so the tests compare capacities and block
 * addresses to see when memory changes. Ranges are a start and a count: a negative start counts
 * from the end, and what reaches past the end is cut off. Copying, keeping, assigning and testing
 * against a set share that reading.
 */
#include <gtest/gtest.h>

#include <string>

#include <vartoki/link/ByteBuffer.h>

namespace vartoki {
namespace {

void Fill(TByteBuffer& buffer, std::string_view text)
{
    buffer.Clear();
    buffer.AppendStr(text);
}

TEST(ByteBufferTest, CapacityGrowsInStepsAndKeepsTheBytes)
{
    TByteBuffer buffer;
    buffer.Init();
    EXPECT_EQ(buffer.Data(), nullptr);

    buffer.SetLength(1);
    EXPECT_EQ(buffer.Length(), 1);
    EXPECT_EQ(buffer.Capacity(), 250);
    // A marker byte that has to survive both the growth to 500 and the return to 250.
    buffer.Data()[0] = 'Q';

    buffer.SetLength(251);
    EXPECT_EQ(buffer.Capacity(), 500);
    EXPECT_EQ(buffer.CharAt(0), 'Q');

    buffer.SetLength(250);
    EXPECT_EQ(buffer.Capacity(), 250);
    EXPECT_EQ(buffer.CharAt(0), 'Q');

    // A length above the limit is cut without an error, so a caller has to read Length to learn
    // what it got. 64000 is 256 steps of 250, hence capacity and length agree.
    buffer.SetLength(64001);
    EXPECT_EQ(buffer.Length(), 64000);
    EXPECT_EQ(buffer.Capacity(), 64000);

    // Length zero gives up the block, and Data is null again as after Init.
    buffer.SetLength(0);
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_EQ(buffer.Data(), nullptr);
}

// A new block is due at bytes 1, 251, 501 and 751, which makes the four moves; the appends between
// them must leave the address alone.
TEST(ByteBufferTest, AppendingByteByByteReallocatesOnlyAtSteps)
{
    TByteBuffer buffer;
    const std::uint8_t* block = nullptr;
    int moves = 0;
    for (int i = 0; i < 1000; ++i) {
        buffer.AppendByte(static_cast<std::uint8_t>('0' + i % 10));
        if (buffer.Data() != block) ++moves;
        block = buffer.Data();
    }
    EXPECT_EQ(moves, 4);
    EXPECT_EQ(buffer.Capacity(), 1000);
    EXPECT_EQ(buffer.CharAt(999), '9');
    EXPECT_EQ(buffer.LastChar(), '9');
}

// Of the 20 bytes only 10 fit after 63990. Once the buffer is full, further text is dropped and
// the last byte stays as it was.
TEST(ByteBufferTest, AppendStopsAt64000)
{
    TByteBuffer buffer;
    buffer.SetLength(63990);
    buffer.AppendStr(std::string(20, 'x'));
    EXPECT_EQ(buffer.Length(), 64000);
    EXPECT_EQ(buffer.LastChar(), 'x');
    buffer.AppendStr("more");
    EXPECT_EQ(buffer.Length(), 64000);
    EXPECT_EQ(buffer.LastChar(), 'x');
    buffer.AppendStr("");
    EXPECT_EQ(buffer.Length(), 64000);
}

// Reading past the end gives 0 instead of failing, so a stored zero byte looks the same and only
// Length tells them apart.
TEST(ByteBufferTest, EmptyBufferReadsAsZero)
{
    TByteBuffer buffer;
    EXPECT_EQ(buffer.LastChar(), 0);
    EXPECT_EQ(buffer.CharAt(0), 0);
    Fill(buffer, "AB");
    EXPECT_EQ(buffer.CharAt(2), 0);
}

// In "ABCDE" a start of -3 is index 2 and gives "CD". A start of -9 lies before the text and is
// raised to 0 with the count unchanged, which gives "AB".
TEST(ByteBufferTest, CopyStrNormalisesTheRange)
{
    struct TCase {
        std::int32_t start;
        std::uint8_t count;
        const char* expected;
    };
    TByteBuffer buffer;
    Fill(buffer, "ABCDE");
    for (TCase c : {TCase{-3, 2, "CD"}, TCase{4, 10, "E"}, TCase{9, 1, ""}, TCase{0, 5, "ABCDE"},
                    TCase{-9, 2, "AB"}, TCase{-1, 255, "E"}, TCase{5, 1, ""}, TCase{2, 0, ""}})
        EXPECT_EQ(buffer.CopyStr(c.start, c.count).Str(), c.expected) << c.start << "," << int(c.count);
}

TEST(ByteBufferTest, KeepRangeMovesDownOrReallocates)
{
    TByteBuffer buffer;
    Fill(buffer, "ABCDEFGH");
    const std::uint8_t* block = buffer.Data();
    buffer.KeepRange(-3, 2);
    EXPECT_EQ(buffer.View(), "FG");
    EXPECT_EQ(buffer.Data(), block); // same capacity: moved in place

    // 304 bytes need a capacity of 500; the four that are kept need 250, so this time the block
    // shrinks as well.
    Fill(buffer, std::string(300, 'a') + "tail");
    buffer.KeepRange(300, 100);
    EXPECT_EQ(buffer.View(), "tail");
    EXPECT_EQ(buffer.Capacity(), 250);

    // A start beyond the end keeps nothing, and the memory goes with the bytes.
    buffer.KeepRange(10, 3);
    EXPECT_EQ(buffer.Length(), 0);
    EXPECT_EQ(buffer.Capacity(), 0);
}

TEST(ByteBufferTest, AssignRangeCopiesFromAnotherBuffer)
{
    TByteBuffer source, target;
    Fill(source, "0123456789");
    Fill(target, std::string(600, 'z'));
    target.AssignRange(source, 2, 5);
    EXPECT_EQ(target.View(), "23456");
    EXPECT_EQ(target.Capacity(), 250);
    EXPECT_EQ(source.View(), "0123456789");

    target.AssignRange(source, -2, 100);
    EXPECT_EQ(target.View(), "89");
    target.AssignRange(source, 10, 1);
    EXPECT_EQ(target.Capacity(), 0);

    // Source and target are one object here, first empty and then filled, so the bytes must not be
    // released before they are taken.
    target.AssignRange(target, 0, 1); // onto itself
    EXPECT_EQ(target.Length(), 0);
    Fill(target, "xyz");
    target.AssignRange(target, 1, 5);
    EXPECT_EQ(target.View(), "yz");
}

// An empty range passes, whether from a count of 0 or a start at or past the end. A caller that
// needs at least one byte must check the length as well.
TEST(ByteBufferTest, AllInSetOverRanges)
{
    TByteSet digits;
    for (char c = '0'; c <= '9'; ++c)
        digits.set(static_cast<unsigned char>(c));
    TByteBuffer buffer;
    Fill(buffer, "12A45");
    struct TCase {
        std::int32_t start;
        std::uint16_t count;
        bool expected;
    };
    for (TCase c : {TCase{0, 2, true}, TCase{0, 3, false}, TCase{3, 100, true}, TCase{-2, 2, true},
                    TCase{-3, 1, false}, TCase{5, 1, true}, TCase{40, 3, true}, TCase{1, 0, true}})
        EXPECT_EQ(buffer.AllInSet(c.start, c.count, digits), c.expected) << c.start << "," << c.count;
}

} // namespace
} // namespace vartoki

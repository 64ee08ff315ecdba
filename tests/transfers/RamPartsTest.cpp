// The image of a RAM area and the stream of its pieces.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vartoki/link/ByteBuffer.h>
#include <vartoki/protocol/HdrRecord.h>
#include <vartoki/transfers/MemBlock.h>
#include <vartoki/transfers/RamStream.h>

namespace vartoki {
namespace {

// Checks the memory block that holds an area and the stream that cuts an image into text pieces or
// puts received pieces back into it. A stream is started for one area code and one image buffer.
// The first text it gives or takes is the header; the later ones hold an offset, a count, a last
// flag and the data as hex digits. Sending tests draw texts with NextPiece and compare them, while
// receiving tests fill a buffer, pass it to TakePiece and then look at the image bytes.
std::string HeaderOf(std::uint8_t a, std::uint8_t b)
{
    THdrRecord h;
    h.A = a;
    h.B = b;
    return BuildHdr(h).Str();
}

void Fill(TByteBuffer& rx, std::string_view text)
{
    rx.Clear();
    rx.AppendStr(text);
}

TEST(MemBlock, SizesAndBounds)
{
    EXPECT_EQ(TMemBlock::Create(0), nullptr);
    // The largest block is 61440 bytes; one byte more gives a null pointer, as a size of zero
    // does.
    EXPECT_EQ(TMemBlock::Create(61441), nullptr);
    std::unique_ptr<TMemBlock> largest = TMemBlock::Create(61440);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->Size(), 61440u);
    // A new block holds FF, so bytes that nothing has written read as FF; both ends are looked at.
    EXPECT_EQ(largest->Data()[0], 0xFF);
    EXPECT_EQ(largest->Data()[61439], 0xFF);

    std::unique_ptr<TMemBlock> block = TMemBlock::Create(8);
    ASSERT_NE(block, nullptr);
    // Two bytes at offset 6 end exactly at the block's size of 8, while three would end at 9.
    EXPECT_TRUE(block->Put("ab", 6));
    EXPECT_FALSE(block->Put("abc", 6));
    EXPECT_FALSE(block->Put("", 9));
    // Writing nothing is accepted at the end offset 8, but not beyond it at 9.
    EXPECT_TRUE(block->Put("", 8));
    TShortStr bytes;
    EXPECT_TRUE(block->Get(5, bytes, 3));
    // Byte 5 was never written, and the refused "abc" left bytes 6 and 7 as they were. The literal
    // is split because the hex escape would otherwise take the letters a and b as further digits.
    EXPECT_EQ(bytes, "\xFF"
                     "ab");
    EXPECT_FALSE(block->Get(6, bytes, 3));
    // The offset is checked even when no bytes are asked for.
    EXPECT_FALSE(block->Get(9, bytes, 0));
}

TEST(RamStream, StartRefusesWhatIsNoArea)
{
    std::uint8_t image[4] = {};
    // 0xBF lies just below the accepted 0xC0. A null image or a size of zero is refused even with
    // an accepted area code.
    struct TRow {
        std::uint8_t Area;
        std::uint8_t* Data;
        std::uint16_t Size;
        bool Ok;
    } rows[] = {{0xBF, image, 4, false}, {0x0D, image, 4, false}, {0xC0, nullptr, 4, false},
                {0xC0, image, 0, false}, {0xC0, image, 4, true},  {0xFF, image, 4, true}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(unsigned(row.Area));
        TRamStream stream;
        EXPECT_EQ(stream.StartSend(row.Area, row.Data, row.Size), row.Ok);
        // Runs on the stream that StartSend has just used, so a started send must not keep a
        // receive from starting.
        EXPECT_EQ(stream.StartReceive(row.Area, row.Data, row.Size), row.Ok);
    }
}

TEST(RamStream, PiecesOfAtMost96Bytes)
{
    // Each head is four digits of offset, four of count and two of last flag. 200 bytes go as 96,
    // 96 and 8, and the third piece starts at 192, which is 00C0.
    struct TRow {
        std::uint16_t Size;
        std::vector<std::string> Heads; // offset, count and last flag of each piece
    } rows[] = {
        {1, {"0000000101"}},
        {96, {"0000006001"}},
        {97, {"0000006000", "0060000101"}},
        {200, {"0000006000", "0060006000", "00C0000801"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Size);
        std::vector<std::uint8_t> image(row.Size);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i);
        TRamStream stream;
        ASSERT_TRUE(stream.StartSend(0xD5, image.data(), row.Size));
        TShortStr text;
        // Starts as true so that the check below shows the header call clearing it.
        bool last = true;
        ASSERT_TRUE(stream.NextPiece(text, 255, last));
        EXPECT_FALSE(last);
        EXPECT_EQ(text, HeaderOf(0, 0xD5));
        std::string data;
        for (std::size_t p = 0; p < row.Heads.size(); ++p) {
            ASSERT_TRUE(stream.NextPiece(text, 255, last));
            EXPECT_EQ(text.Sub(0, 10), row.Heads[p]);
            EXPECT_EQ(last, p + 1 == row.Heads.size());
            // Ten characters of head and two digits for each byte: a count of 0060 gives 10 + 2 *
            // 96 = 202.
            EXPECT_EQ(text.Length(), 10 + 2 * std::stoul(row.Heads[p].substr(4, 4), nullptr, 16));
            data += text.Sub(10).Str();
        }
        std::string expected;
        for (std::uint8_t b : image) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", b);
            expected += digits;
        }
        // The joined data must equal the whole image, so a byte lost or doubled at a piece border
        // shows here.
        EXPECT_EQ(data, expected);
    }
}

TEST(RamStream, CountWidthFollowsTheVariant)
{
    std::uint8_t image[3] = {0xAB, 0xCD, 0xEF};
    // Only the count differs between the rows: variants 0 and 2 write 3 as 0003, variant 1 as 03,
    // and variant 3 leaves it out. The offset 0000, the flag 01 and the data stay the same.
    struct TRow {
        std::uint8_t Variant;
        const char* Piece;
    } rows[] = {{0, "00000003"
                    "01ABCDEF"},
                {1, "000003"
                    "01ABCDEF"},
                {2, "00000003"
                    "01ABCDEF"},
                {3, "0000"
                    "01ABCDEF"}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(unsigned(row.Variant));
        TRamStream stream(row.Variant);
        ASSERT_TRUE(stream.StartSend(0xC0, image, 3));
        TShortStr text;
        bool last = false;
        stream.NextPiece(text, 255, last);
        EXPECT_EQ(text.Length(), HdrLength(row.Variant));
        stream.NextPiece(text, 255, last);
        EXPECT_EQ(text, row.Piece);
        EXPECT_TRUE(last);
    }
}

TEST(RamStream, ReceivedPiecesInAnyOrderAndOverlapping)
{
    std::uint8_t image[8];
    std::memset(image, 0xFF, sizeof image);
    TRamStream stream;
    // With the swap on, the low byte of the count comes first, so 0200 in the pieces below means
    // two bytes.
    stream.SetLengthSwapped(true);
    ASSERT_TRUE(stream.StartReceive(0xC0, image, sizeof image));
    TByteBuffer rx;
    bool last = true;
    // A piece before the header is no header.
    Fill(rx, "0000020000AABB");
    // The refusal must leave the stream still waiting for its header, which it takes next.
    EXPECT_FALSE(stream.TakePiece(rx, last));
    Fill(rx, HeaderOf(0, 0xC0));
    ASSERT_TRUE(stream.TakePiece(rx, last));
    EXPECT_FALSE(last);

    // Bytes 6 and 7 arrive first and carry the last flag. The flag is only reported through last;
    // the stream goes on taking pieces after it.
    Fill(rx, "0006020001A6A7");
    ASSERT_TRUE(stream.TakePiece(rx, last));
    EXPECT_TRUE(last);
    Fill(rx, "0000030000A0A1A2");
    ASSERT_TRUE(stream.TakePiece(rx, last));
    EXPECT_FALSE(last);
    // Overlapping the first; characters after the data are ignored.
    Fill(rx, "0002020000B2B3CC");
    ASSERT_TRUE(stream.TakePiece(rx, last));
    // Byte 2 came as A2 and then as B2, and the later piece wins. No piece covered bytes 4 and 5,
    // so they keep FF.
    const std::uint8_t expected[8] = {0xA0, 0xA1, 0xB2, 0xB3, 0xFF, 0xFF, 0xA6, 0xA7};
    EXPECT_EQ(std::memcmp(image, expected, sizeof image), 0);
}

TEST(RamStream, RefusedHeadersAndPieces)
{
    // The image has 8 bytes, so two bytes at offset 7 run one past the end. In the last row the
    // swapped reading turns 0001 into 0100, or 256 bytes, far more than the text holds.
    struct TRow {
        const char* Name;
        bool Swapped;
        std::string Text;
    } rows[] = {
        {"HeaderOfAnotherArea", false, HeaderOf(0, 0xC1)},
        {"HeaderOfATableFile", false, HeaderOf(0x12, 0)},
        {"PastTheEnd", false, "0007000200AABB"},
        {"PastTheEndSwapped", true, "0007020000AABB"},
        {"NoBytes", false, "0000000000"},
        {"CountBeyondTheText", false, "0000000300AABB"},
        {"LowerCase", false, "0000000200aabb"},
        {"NotHex", false, "0000000200AAB "},
        {"OnlyTheHead", false, "00000001000"},
        {"UnswappedCountWhenSwapped", true, "0000000100AA"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::uint8_t image[8];
        std::memset(image, 0xFF, sizeof image);
        TRamStream stream;
        stream.SetLengthSwapped(row.Swapped);
        ASSERT_TRUE(stream.StartReceive(0xC0, image, sizeof image));
        TByteBuffer rx;
        bool last = false;
        // A header row is tried as the first text. The other rows need a good header before them,
        // or they would be refused for the missing header and not for their own fault.
        bool isHeader = row.Text.rfind("/HDR1/", 0) == 0;
        if (!isHeader) {
            Fill(rx, HeaderOf(0, 0xC0));
            ASSERT_TRUE(stream.TakePiece(rx, last));
        }
        Fill(rx, row.Text);
        EXPECT_FALSE(stream.TakePiece(rx, last));
        // A refused piece must not be written in part: in PastTheEnd the first byte would still
        // have fitted at offset 7.
        for (std::uint8_t b : image)
            EXPECT_EQ(b, 0xFF);
    }
}

} // namespace
} // namespace vartoki

// The block object of the table file transfers, both sides.

#include <gtest/gtest.h>

#include <vartoki/formats/GroupSizes.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/transfers/RecordBlock.h>

namespace vartoki {
namespace {

// Plays both ends of the block that turns records into message text and back, with the messages
// written out as hex digits. Sending opens a group with BeginGroup, offers records to HasRoom and
// AddRecord, then empties the block with BlockText. Receiving reads a header, then a block text,
// then takes records until the last one. In both directions the header step comes first, because
// it fixes the record length and whether records go by number, and the later calls are judged
// against these.
TGroupSizes Sizes(std::initializer_list<std::pair<std::size_t, std::uint8_t>> entries)
{
    TGroupSizes sizes{};
    for (auto [index, size] : entries)
        sizes[index] = size;
    return sizes;
}

TShortStr Bytes(std::initializer_list<int> values)
{
    TShortStr s;
    // Int values let a test write zero bytes and values above 127, which a C string would cut
    // short or a list of signed char would refuse as narrowing.
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

void Fill(TByteBuffer& rx, std::string_view text)
{
    rx.Clear();
    rx.AppendStr(TShortStr(text));
}

// Puts a header text into rx and has the block read it for file; the header's fields are dropped.
bool ReadHeaderText(TRecordBlock& block, TByteBuffer& rx, std::uint8_t file, std::string_view header)
{
    Fill(rx, header);
    std::uint8_t count = 0;
    std::uint8_t number = 0;
    std::uint16_t headerCount = 0;
    TGroupSizes sizes{};
    return block.ReadHeader(file, rx, count, number, headerCount, sizes);
}

TEST(RecordBlockSend, HeaderOfAGroup)
{
    TRecordBlock block;
    TShortStr header = block.BeginGroup(0x33, Sizes({{0, 7}}), 5, 1, 1);
    // After the tag come file 33, the header count 5, block number 01 and block count 01, then two
    // digits for each of 48 groups: 07 and 47 zero sizes, 96 digits together.
    EXPECT_EQ(header.Str(), "/HDR1/330000050000000101"
                            "07" +
                                std::string(94, '0'));
    EXPECT_EQ(block.RecLen, 7);
    EXPECT_EQ(block.PerBlock, 16);
    EXPECT_FALSE(block.Numbered);
}

TEST(RecordBlockSend, RefusesRamAreasAndRecordSizes)
{
    TRecordBlock block;
    EXPECT_TRUE(block.BeginGroup(0xC0, Sizes({{0, 7}}), 5, 1, 1).Empty());
    EXPECT_TRUE(block.BeginGroup(0x12, TGroupSizes{}, 5, 1, 1).Empty());
    // The limit is on the sum over the groups: 200 + 1 is refused, while 200 alone passes below,
    // although not one such record fits a block and PerBlock becomes 0.
    EXPECT_TRUE(block.BeginGroup(0x12, Sizes({{0, 200}, {1, 1}}), 5, 1, 1).Empty());
    EXPECT_FALSE(block.BeginGroup(0x12, Sizes({{0, 200}}), 5, 1, 1).Empty());
    EXPECT_EQ(block.PerBlock, 0);
}

TEST(RecordBlockSend, FullBlockEndsTheMessageWithoutEndingTheGroup)
{
    TRecordBlock block;
    block.BeginGroup(0x12, Sizes({{0, 56}}), 5, 1, 1); // two per block
    TShortStr record(std::string(56, '\xAB'));
    bool end = false;
    ASSERT_TRUE(block.HasRoom(TShortStr()));
    ASSERT_TRUE(block.AddRecord(record, 255, end));
    EXPECT_FALSE(end);
    ASSERT_TRUE(block.AddRecord(record, 255, end));
    EXPECT_TRUE(end);
    EXPECT_FALSE(block.HasRoom(TShortStr()));
    // end is still true from the call before, yet the refused record leaves the block as it was:
    // the flag read below stays false and the count stays 02.
    EXPECT_FALSE(block.AddRecord(record, 255, end));

    bool flag = false;
    TShortStr text;
    ASSERT_TRUE(block.BlockText(text, 255, flag));
    EXPECT_FALSE(flag);
    std::string hex;
    for (int i = 0; i < 112; ++i)
        hex += "AB";
    // 0000 is the record number, unused here, 02 the count, and 00 says that the group goes on.
    EXPECT_EQ(text.Str(), "00000200" + hex);
    // The block is empty again.
    EXPECT_FALSE(block.BlockText(text, 255, flag));
}

TEST(RecordBlockSend, GroupEndGivenByTheCallerSetsTheFlag)
{
    TRecordBlock block;
    block.BeginGroup(0x33, Sizes({{0, 7}}), 5, 1, 1);
    // end works both ways: passed in as true it marks the group's last record and yields the final
    // 01 in the text; coming back true it can merely mean that the block is full.
    bool end = true;
    ASSERT_TRUE(block.AddRecord(TShortStr(std::string(7, '\x01')), 255, end));
    bool flag = false;
    TShortStr text;
    ASSERT_TRUE(block.BlockText(text, 255, flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(text.Str(), "00000101"
                          "01010101010101");
}

TEST(RecordBlockSend, RecordOfTheWrongLengthIsRefused)
{
    TRecordBlock block;
    block.BeginGroup(0x33, Sizes({{0, 7}}), 5, 1, 1);
    bool end = false;
    EXPECT_FALSE(block.AddRecord(TShortStr(std::string(6, '\x01')), 255, end));
    EXPECT_FALSE(block.AddRecord(TShortStr(std::string(8, '\x01')), 255, end));
}

TEST(RecordBlockSend, NumberedRecordsMustFollowEachOther)
{
    TRecordBlock block;
    // With no size for group A the records go by number. The two-byte number does not count
    // towards the block: 15 bytes fit seven times into 112, while 17 would fit six times.
    block.BeginGroup(0x12, Sizes({{1, 15}}), 5, 1, 1); // seven per block
    ASSERT_TRUE(block.Numbered);
    TShortStr fields(std::string(15, '\0'));
    bool end = false;
    // Any number may open a block.
    EXPECT_TRUE(block.HasRoom(Bytes({0x00, 0x09})));
    ASSERT_TRUE(block.AddRecord(Bytes({0x00, 0x09}) + fields, 255, end));
    EXPECT_TRUE(block.HasRoom(Bytes({0x00, 0x0A})));
    // The text carries the first number and a count, so a gap after 0009 could not be expressed
    // and 000B has to wait for another block.
    EXPECT_FALSE(block.HasRoom(Bytes({0x00, 0x0B})));
    EXPECT_FALSE(block.HasRoom(TShortStr()));
    EXPECT_FALSE(block.AddRecord(Bytes({0x00, 0x0B}) + fields, 255, end));
    // Without its number the record does not fit.
    EXPECT_FALSE(block.AddRecord(fields, 255, end));
    ASSERT_TRUE(block.AddRecord(Bytes({0x00, 0x0A}) + fields, 255, end));
    bool flag = false;
    TShortStr text;
    ASSERT_TRUE(block.BlockText(text, 255, flag));
    EXPECT_EQ(text.Str().substr(0, 8), "00090200");
    // Two records of 15 bytes give 60 digits; their own numbers are left out of the data.
    EXPECT_EQ(text.Length(), 8u + 60u);
}

TEST(RecordBlockSend, NumberedRecordWithoutRoomInAnyBlock)
{
    TRecordBlock block;
    block.BeginGroup(0x12, Sizes({{1, 120}}), 5, 1, 1);
    EXPECT_EQ(block.PerBlock, 0);
    // HasRoom says yes because the block is empty, though a record of 120 bytes cannot enter it; a
    // caller has to check the result of AddRecord too.
    EXPECT_TRUE(block.HasRoom(Bytes({0x00, 0x01})));
    bool end = false;
    EXPECT_FALSE(block.AddRecord(Bytes({0x00, 0x01}) + TShortStr(std::string(120, '\0')), 255, end));
}

TEST(RecordBlockReceive, HeaderForThisFile)
{
    TRecordBlock block;
    TByteBuffer rx;
    Fill(rx, "/HDR1/12000005000000050903"
             "0F" +
                 std::string(92, '0'));
    std::uint8_t count = 0;
    std::uint8_t number = 0;
    std::uint16_t headerCount = 0;
    TGroupSizes sizes{};
    ASSERT_TRUE(block.ReadHeader(0x12, rx, count, number, headerCount, sizes));
    // The text has block number 05 before count 09, the reverse of the order of the arguments.
    EXPECT_EQ(count, 9);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(headerCount, 5);
    EXPECT_EQ(sizes, Sizes({{0, 3}, {1, 15}}));
    EXPECT_EQ(block.RecLen, 18);
    EXPECT_FALSE(block.Numbered);
    EXPECT_FALSE(block.ReadHeader(0x13, rx, count, number, headerCount, sizes));
    Fill(rx, "/HDR1/120000050000000101" + std::string(96, '0'));
    EXPECT_FALSE(block.ReadHeader(0x12, rx, count, number, headerCount, sizes));
}

struct TBlockCase {
    const char* Text;
    bool Good;
    bool Last;
    int Records;
};

class RecordBlockReadTest : public ::testing::TestWithParam<TBlockCase> {};

TEST_P(RecordBlockReadTest, ReadsOrRefuses)
{
    TRecordBlock block;
    TByteBuffer rx;
    ASSERT_TRUE(ReadHeaderText(block, rx, 0x33,
                               "/HDR1/330000050000000101"
                               "03" +
                                   std::string(94, '0')));

    Fill(rx, GetParam().Text);
    bool last = false;
    ASSERT_EQ(block.ReadBlock(rx, last), GetParam().Good);
    if (!GetParam().Good) return;
    EXPECT_EQ(last, GetParam().Last);
    int records = 0;
    TShortStr record;
    bool lastRecord = false;
    while (block.TakeRecord(record, 255, lastRecord)) {
        ++records;
        EXPECT_EQ(record.Length(), 3u);
        if (lastRecord) break;
    }
    EXPECT_EQ(records, GetParam().Records);
}

// Records are 3 bytes here, so count 02 demands exactly 12 digits after the first eight: 11
// digits, 13 digits, or count 03 with 12 digits are refused, as are lower-case digits and a head
// of seven digits. A block with count 00 is good and can still end the group.
INSTANTIATE_TEST_SUITE_P(Blocks, RecordBlockReadTest,
                         ::testing::Values(TBlockCase{"00000201ABCDEF012345", true, true, 2},
                                           TBlockCase{"00000100ABCDEF", true, false, 1},
                                           TBlockCase{"00000001", true, true, 0},
                                           TBlockCase{"0000000", false, false, 0},
                                           TBlockCase{"00000201ABCDEF01234", false, false, 0},
                                           TBlockCase{"00000201ABCDEF0123456", false, false, 0},
                                           TBlockCase{"00000201abcdef012345", false, false, 0},
                                           TBlockCase{"00000301ABCDEF012345", false, false, 0}));

TEST(RecordBlockReceive, NumberedRecordsCarryTheirNumbers)
{
    TRecordBlock block;
    TByteBuffer rx;
    ASSERT_TRUE(ReadHeaderText(block, rx, 0x77,
                               "/HDR1/770000050000000101"
                               "00"
                               "01" +
                                   std::string(92, '0')));
    ASSERT_TRUE(block.Numbered);
    Fill(rx, "00FF0201AABB");
    bool last = false;
    ASSERT_TRUE(block.ReadBlock(rx, last));
    TShortStr record;
    bool lastRecord = false;
    ASSERT_TRUE(block.TakeRecord(record, 255, lastRecord));
    EXPECT_EQ(record, Bytes({0x00, 0xFF, 0xAA}));
    EXPECT_FALSE(lastRecord);
    ASSERT_TRUE(block.TakeRecord(record, 255, lastRecord));
    // The number is counted on across the byte border: 00FF is followed by 0100.
    EXPECT_EQ(record, Bytes({0x01, 0x00, 0xBB}));
    EXPECT_TRUE(lastRecord);
    EXPECT_FALSE(block.TakeRecord(record, 255, lastRecord));
}

} // namespace
} // namespace vartoki

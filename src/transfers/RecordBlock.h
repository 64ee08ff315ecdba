#pragma once
// The data block of the table file transfers: records packed into blocks of the
// register's block size, each block one data message. The sending side builds
// headers and block texts; the receiving side checks headers and takes the
// records out of received blocks.

#include <cstdint>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/GroupSizes.h>
#include <vartoki/link/ByteBuffer.h>

namespace vartoki {

// Bytes of records in one data block, by ModelVariant.
std::uint8_t BlockSizeOf(std::uint8_t modelVariant);

// Longest record the block object handles.
constexpr std::uint16_t MaxRecLen = 200;

class TRecordBlock {
  public:
    explicit TRecordBlock(std::uint8_t modelVariant = 2) : modelVariant(modelVariant) {}
    TRecordBlock(const TRecordBlock&) = delete;
    TRecordBlock& operator=(const TRecordBlock&) = delete;

    // Sending side.
    // Prepares a new block group; the header text, empty when the file or the record size is refused.
    TShortStr BeginGroup(std::uint8_t fileNumber, const TGroupSizes& sizes, std::uint16_t headerCount,
                         std::uint8_t blockNumber, std::uint8_t blockCount);
    // May a record with these number bytes (two, or none when not numbered) join the block being filled.
    bool HasRoom(const TShortStr& numberBytes) const;
    // Puts number bytes and field bytes into the block; groupEnd comes back true when the block is full.
    bool AddRecord(const TShortStr& record, std::size_t maxLength, bool& groupEnd);
    // Ends the block being filled: its data message text.
    bool BlockText(TShortStr& text, std::size_t maxLength, bool& groupFlag);

    // Receiving side.
    bool ReadHeader(std::uint8_t fileNumber, const TByteBuffer& rx, std::uint8_t& blockCount,
                    std::uint8_t& blockNumber, std::uint16_t& headerCount, TGroupSizes& sizes);
    bool ReadBlock(const TByteBuffer& rx, bool& lastOfGroup);
    bool TakeRecord(TShortStr& record, std::size_t maxLength, bool& lastRecord);

    // Frees the received data.
    void Release() { RxData.Clear(); }

    std::uint8_t BlockSize() const { return BlockSizeOf(modelVariant); }

    std::uint16_t RecLen = 0;
    std::uint8_t PerBlock = 0;
    std::uint8_t InBlock = 0;
    bool GroupEnds = false;
    TShortStr BlockData;
    bool Numbered = false;
    std::uint16_t NextNumber = 0;
    std::uint16_t FirstNumber = 0;
    TByteBuffer RxData;

  private:
    std::uint8_t modelVariant;
    std::uint16_t rxPos = 0; // next unread character of RxData
};

} // namespace vartoki

/*
 * Packs records into hex block texts and unpacks them again. For sending, BeginGroup fixes the
 * record size, AddRecord fills a block while HasRoom agrees, and BlockText closes it. For
 * receiving, ReadHeader sets the record size, ReadBlock loads a text and TakeRecord is called
 * until it reports the last record. PerBlock is the block's capacity when sending but the number
 * of records left when receiving, so an object handles one direction at a time.
 */
#include <vartoki/transfers/RecordBlock.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/protocol/HdrRecord.h>

namespace vartoki {

namespace {

constexpr std::uint8_t BlockSizes[] = {48, 96, 112};
constexpr char HexDigitChars[] = "0123456789ABCDEF";

std::uint16_t SumOfSizes(const TGroupSizes& sizes)
{
    std::uint16_t sum = 0;
    for (std::uint8_t size : sizes)
        sum = static_cast<std::uint16_t>(sum + size);
    return sum;
}

} // namespace

std::uint8_t BlockSizeOf(std::uint8_t modelVariant)
{
    // A variant past the table gets the size of variant 2.
    return modelVariant < std::size(BlockSizes) ? BlockSizes[modelVariant] : BlockSizes[2];
}

TShortStr TRecordBlock::BeginGroup(std::uint8_t fileNumber, const TGroupSizes& sizes,
                                   std::uint16_t headerCount, std::uint8_t blockNumber,
                                   std::uint8_t blockCount)
{
    if (fileNumber >= 0xC0) return TShortStr();
    Numbered = sizes[0] == 0;
    RecLen = SumOfSizes(sizes);
    if (RecLen < 1 || RecLen > MaxRecLen) return TShortStr();
    // Whole records only: RecLen 30 in a block of 112 gives 3. A record longer than the block
    // gives 0, and AddRecord then refuses it.
    PerBlock = static_cast<std::uint8_t>(BlockSize() / RecLen);
    InBlock = 0;
    GroupEnds = false;
    NextNumber = 1;

    THdrRecord h;
    h.A = fileNumber;
    h.B = 0;
    h.C = headerCount;
    h.D = 0;
    h.E = blockNumber;
    h.F = blockCount;
    h.GroupSizes = sizes;
    return BuildHdr(h, modelVariant);
}

bool TRecordBlock::HasRoom(const TShortStr& numberBytes) const
{
    if (!Numbered) return InBlock < PerBlock;
    // An empty block takes any number, as that number becomes the block's first.
    if (InBlock == 0) return true;
    if (InBlock >= PerBlock || numberBytes.Length() < 2) return false;
    // The block text carries just its first number, so the numbers inside a block must run without
    // a gap.
    return BytesToInt(numberBytes.Sub(0, 2)) == NextNumber;
}

bool TRecordBlock::AddRecord(const TShortStr& record, std::size_t maxLength, bool& groupEnd)
{
    if (InBlock >= PerBlock) return false;
    std::string_view fields = record.View();
    if (Numbered) {
        if (record.Length() != RecLen + 2u) return false;
        auto number = static_cast<std::uint16_t>(BytesToInt(record.Sub(0, 2)));
        // The first record of a block clears the previous block's digits and sets the starting
        // number.
        if (InBlock == 0) {
            NextNumber = number;
            BlockData.Clear();
            FirstNumber = number;
        }
        if (number != NextNumber) return false;
        NextNumber = static_cast<std::uint16_t>(number + 1);
        fields.remove_prefix(2);
    } else {
        if (record.Length() != RecLen) return false;
        if (InBlock == 0) {
            BlockData.Clear();
            FirstNumber = 0;
            NextNumber = 0;
        }
    }
    // Two hex digits per byte must fit the block text.
    if (BlockData.Length() + 2 * fields.size() > maxLength) return false;
    InBlock = static_cast<std::uint8_t>(InBlock + 1);
    // Stored before groupEnd is overwritten: a block that is merely full must not be flagged as
    // the end of the group.
    GroupEnds = groupEnd;
    groupEnd = InBlock >= PerBlock || groupEnd;
    for (char c : fields) {
        auto b = static_cast<std::uint8_t>(c);
        BlockData += HexDigitChars[b >> 4];
        BlockData += HexDigitChars[b & 0x0F];
    }
    return true;
}

bool TRecordBlock::BlockText(TShortStr& text, std::size_t maxLength, bool& groupFlag)
{
    if (InBlock == 0) return false;
    groupFlag = groupFlag || GroupEnds;
    // Three records from number 5 that end the group start the text with "00050301".
    text = IntToHexStr(FirstNumber, 4);
    text += IntToHexStr(InBlock, 2);
    text += IntToHexStr(groupFlag ? 1 : 0, 2);
    // InBlock is still set on this refusal, so the block can be asked for again with a larger
    // limit.
    if (text.Length() + BlockData.Length() > maxLength) return false;
    text += BlockData;
    InBlock = 0;
    return true;
}

bool TRecordBlock::ReadHeader(std::uint8_t fileNumber, const TByteBuffer& rx, std::uint8_t& blockCount,
                              std::uint8_t& blockNumber, std::uint16_t& headerCount, TGroupSizes& sizes)
{
    THdrRecord h;
    if (!ParseHdrText(rx, h, modelVariant) || h.A != fileNumber) return false;
    blockCount = h.F;
    blockNumber = h.E;
    headerCount = h.C;
    sizes = h.GroupSizes;
    Numbered = sizes[0] == 0;
    RecLen = SumOfSizes(sizes);
    if (RecLen == 0) return false;
    InBlock = 0;
    return true;
}

bool TRecordBlock::ReadBlock(const TByteBuffer& rx, bool& lastOfGroup)
{
    std::string_view text = rx.View();
    if (text.size() < 8 || !IsHexText(text)) return false;
    if (Numbered) NextNumber = static_cast<std::uint16_t>(HexStrToInt(TShortStr(text.substr(0, 4))));
    PerBlock = static_cast<std::uint8_t>(HexStrToInt(TShortStr(text.substr(4, 2))));
    lastOfGroup = HexStrToInt(TShortStr(text.substr(6, 2))) == 1;
    // The length must match exactly: three records of 10 bytes need 8 + 2 * 10 * 3 = 68
    // characters.
    if (text.size() != 8u + 2u * RecLen * PerBlock) return false;
    RxData.AssignRange(rx, 8, static_cast<std::uint16_t>(text.size() - 8));
    rxPos = 0;
    return true;
}

bool TRecordBlock::TakeRecord(TShortStr& record, std::size_t maxLength, bool& lastRecord)
{
    // Set first, so a refusal also ends a loop that waits for the last record.
    lastRecord = true;
    if (PerBlock == 0) return false;
    std::size_t bytes = RecLen + (Numbered ? 2u : 0u);
    if (bytes > maxLength || rxPos + 2u * RecLen > RxData.Length()) return false;
    record.Clear();
    // The number is not in the record's data; it is counted on from the block's first and put in
    // front, high byte first.
    if (Numbered) {
        record += static_cast<char>(NextNumber >> 8);
        record += static_cast<char>(NextNumber & 0xFF);
        NextNumber = static_cast<std::uint16_t>(NextNumber + 1);
    }
    const std::uint8_t* p = RxData.Data() + rxPos;
    for (std::uint16_t i = 0; i < RecLen; ++i) {
        record += static_cast<char>(HexValue(p[2 * i]) * 16 + HexValue(p[2 * i + 1]));
    }
    rxPos = static_cast<std::uint16_t>(rxPos + 2 * RecLen);
    PerBlock = static_cast<std::uint8_t>(PerBlock - 1);
    lastRecord = PerBlock == 0;
    return true;
}

} // namespace vartoki

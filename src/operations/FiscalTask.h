#pragma once
// /XP: reads the register's fiscal memory with "/80-" and writes its numbered
// packets as lines of the file named by /F: the identity line (packet 0), the
// counters line (packets 1 and 2), the 200 entries of the table (packets 3 to
// 6, with a bit of each bitmap) and one line per daily record (7 and above).
//
// When the register skips packet 1 or 2, the bitmaps and the saved bytes it
// would have carried print as zeros.

#include <array>
#include <cstdint>

#include <vartoki/formats/LineWriter.h>
#include <vartoki/operations/Task.h>

namespace vartoki {

// Bit k (1..200) of a bitmap, most significant bit of each byte first.
bool FiscalBit(const std::array<std::uint8_t, 25>& bitmap, unsigned k);
// The 6-character H text of three bytes with its first and last pairs exchanged: 241231 gives 311224.
TShortStr SwappedHex(const TShortStr& hex);

class TFiscalTask final : public TTask {
  public:
    TFiscalTask(TJobContext& job, TLink& link);

    // Requires /M (hex) and /F; builds "/80-MM/", "/80-MM///R/" or "/p/"; creates the file.
    bool Init(std::int32_t address, TParam& params) override;
    // Closes the file; what was written stays.
    void Done() override;
    // An exchange that ended well without a packet marked last fails with 0xE001.
    void Finish(bool ok) override;
    void NextBlock(bool& last, TShortStr& block) override;
    // One packet; numbering may skip but never go back; a bad packet fails with 0xE003,
    // data after the last mark past packet 6 with 0xE002.
    bool TakeBlock(TByteBuffer& rx) override;

    TLineWriter writer;
    std::uint16_t commandNumber = 0;
    bool lastReceived = false;
    // The lowest packet number still acceptable (never wraps).
    std::uint32_t nextPacket = 0;
    std::array<std::uint8_t, 25> bitmap1{};
    std::array<std::uint8_t, 25> bitmap2{};
    // Bytes 26 to 30 of packet 1, printed with packet 2.
    TShortStr savedBytes;

  private:
    bool BadPacket();
    bool IdentityLine(const TShortStr& data, TShortStr& line) const;
    bool CountersLine(const TShortStr& data, TShortStr& line) const;
    // False when a line could not be written.
    bool WriteEntries(const TByteBuffer& rx, std::uint32_t packet);
    // Sets 0x1102 with the writer's line; the task fails.
    bool WriteFailed();
    bool RecordLine(const TShortStr& data, TShortStr& line) const;
};

} // namespace vartoki

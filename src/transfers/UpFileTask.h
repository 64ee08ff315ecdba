#pragma once
// Reading a table file: one read command naming the file and the groups; the
// register's headers are checked against the selection and every record of its
// data blocks becomes one line of the data file.

#include <cstdint>

#include <vartoki/transfers/TableFileTask.h>
#include <vartoki/transfers/UpTask.h>

namespace vartoki {

// Task states of the table file upload.
enum TUpFileState : std::uint8_t { tsHeaderTaken = 17, tsReceiving = 18, tsLastReceived = 19 };

// The 48-character group mask as 12 hexadecimal digits: the first character is
// the most significant bit of the first byte.
TShortStr GroupMaskText(const TShortStr& mask);

class TUpFileTask : public TTableFileTask<TUpTask> {
  public:
    TUpFileTask(TJobContext& job, TLink& link);

    bool Init(std::int32_t address, TParam& params) override;
    // An ok end counts only after the last block of a group.
    void Finish(bool ok) override;
    bool TakeBlock(TByteBuffer& rx) override;

    // Converts one record and writes its line.
    virtual bool WriteRecord(const TShortStr& record);

    std::uint16_t HeaderCount = 0;
    std::uint8_t BlockNo = 0;
    std::uint8_t BlockCount = 0;

  private:
    bool TakeHeader(TByteBuffer& rx);
    bool TakeData(TByteBuffer& rx);
    bool Fail(std::uint16_t code);
};

} // namespace vartoki

#pragma once
// Reading a RAM area: the read command, then the register's header and its
// pieces into an image of the area's size; after the exchange the image is
// written to the data file, one line per record: the number in three digits
// and every field's text, each followed by ",". Bytes the register did not
// send stay FF, also when it ended before its last piece (then 0x2100).

#include <cstdint>
#include <memory>

#include <vartoki/formats/RamLayout.h>
#include <vartoki/transfers/MemBlock.h>
#include <vartoki/transfers/RamStream.h>
#include <vartoki/transfers/UpTask.h>

namespace vartoki {

class TUpRamTask : public TUpTask {
  public:
    // The header or a piece has come; more follow.
    static constexpr std::uint8_t tsReceiving = 18;
    // The piece marked last has come.
    static constexpr std::uint8_t tsLastReceived = 19;

    TUpRamTask(TJobContext& job, TLink& link);

    bool Init(std::int32_t address, TParam& params) override;
    void Done() override;
    // Writes the image to the data file unless the exchange failed.
    void Finish(bool ok) override;
    bool TakeBlock(TByteBuffer& rx) override;

    TRamStream stream;
    std::unique_ptr<TMemBlock> image;
    TRamLayout layout;

  private:
    // Decodes the image record by record; false after an error.
    bool WriteImage();
    void Fail(std::uint16_t code);
};

} // namespace vartoki

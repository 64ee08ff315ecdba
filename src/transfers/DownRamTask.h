#pragma once
// Sending a RAM area: the whole image is built from the data file before the
// exchange (records without a line stay FF), then the write command, the
// header naming the area and the image in pieces.
//
// Data file lines: the record number in three digits, a separator, then each
// field's text of exactly its width followed by one separator (any
// character); a field of width 0 takes nothing from the line. Lines may come
// in any order; of two lines for one record the later one counts.

#include <cstdint>
#include <memory>

#include <vartoki/transfers/DownTask.h>
#include <vartoki/transfers/MemBlock.h>
#include <vartoki/transfers/RamStream.h>

namespace vartoki {

class TDownRamTask : public TDownTask {
  public:
    // The command has gone; header and pieces follow.
    static constexpr std::uint8_t tsSending = 15;

    TDownRamTask(TJobContext& job, TLink& link);

    bool Init(std::int32_t address, TParam& params) override;
    void Done() override;
    void NextBlock(bool& last, TShortStr& block) override;

    TRamStream stream;
    std::unique_ptr<TMemBlock> image;
};

} // namespace vartoki

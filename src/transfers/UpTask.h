#pragma once
// Base of the tasks that read a register file into a data file: the read
// command "/20-" and the data file created for writing.

#include <cstdint>

#include <vartoki/formats/LineWriter.h>
#include <vartoki/operations/Task.h>

namespace vartoki {

class TUpTask : public TTask {
  public:
    TUpTask(TJobContext& job, TLink& link);

    // /M, /T and /F; builds the command and creates the data file.
    bool Init(std::int32_t address, TParam& params) override;
    // Closes the data file: what was written replaces it (a complete empty read
    // too); a file that cannot be kept ends the job with 0x1102.
    void Done() override;
    // The read command, the one request of the exchange.
    void NextBlock(bool& last, TShortStr& block) override;

    TLineWriter writer;
    std::uint8_t commandNumber = 0;
    std::uint8_t fileNumber = 0;
};

} // namespace vartoki

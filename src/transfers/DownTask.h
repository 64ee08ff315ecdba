#pragma once
// Base of the tasks that send a register file from a data file: the write
// command "/10-" and the data file opened for reading.

#include <cstdint>

#include <vartoki/formats/LineReader.h>
#include <vartoki/operations/Task.h>

namespace vartoki {

class TDownTask : public TTask {
  public:
    TDownTask(TJobContext& job, TLink& link);

    // /M, /T and /F; builds the command and opens the data file.
    bool Init(std::int32_t address, TParam& params) override;
    // Closes the data file.
    void Done() override;

    TLineReader reader;
    std::uint8_t commandNumber = 0;
    std::uint8_t fileNumber = 0;
};

} // namespace vartoki

#pragma once
// /XF: reads the description of the register's files with "/90-00/" and writes
// one line per "/HDR1/" header into the file named by /F, in the form of this
// program's own parameters (/T.. /C.. /R.. /N.. /A..).

#include <cstdint>

#include <vartoki/formats/LineWriter.h>
#include <vartoki/operations/Task.h>
#include <vartoki/protocol/HdrRecord.h>

namespace vartoki {

// The standard parameters request, framed as STX '0' "/90-00/" "7C" CR.
inline constexpr const char* StdParamCommand = "/90-00/";

// The parameter line of one header; detail (/S) adds every group's size.
TShortStr StdParamLine(const THdrRecord& h, bool detail);

class TStdParamTask final : public TTask {
  public:
    TStdParamTask(TJobContext& job, TLink& link);

    // /F must be given and not empty; creates the output file.
    bool Init(std::int32_t address, TParam& params) override;
    // Closes the output file; the lines written so far replace it. A file that
    // cannot be kept ends the job with 0x1102.
    void Done() override;
    void NextBlock(bool& last, TShortStr& block) override;
    // One header per message; an unreadable one fails the task with 0x1501,
    // a line that cannot be written with 0x1102.
    bool TakeBlock(TByteBuffer& rx) override;

    TLineWriter writer;
    bool detail = false;
};

} // namespace vartoki

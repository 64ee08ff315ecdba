/*
 * Sends a fixed command and writes each record of the answer to the /F file as one line of slash
 * parameters. Init creates the file, TakeBlock parses a block and writes the line that
 * StdParamLine makes of it, and Done closes the file.
 */
#include <vartoki/operations/StdParamTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/formats/RecordLayout.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Param.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/operations/DataFileName.h>

namespace vartoki {

namespace {

// Group E (index 4) holds the names; its size tells the /8 and /2 layouts apart.
constexpr std::size_t NameGroup = 4;
constexpr std::uint8_t NameSize8 = 8;
constexpr std::uint8_t NameSize12 = 12;

} // namespace

TShortStr StdParamLine(const THdrRecord& h, bool detail)
{
    TShortStr line("/T");
    line += IntToHexStr(h.A, -1);
    // /C is left out when F is 1 and /R when D is 0.
    if (h.F != 1) line += TShortStr(" /C") + IntToDecStr(h.F, -1);
    if (h.D != 0) line += TShortStr(" /R") + IntToDecStr(h.D, -1);
    line += TShortStr(" /N") + IntToDecStr(h.C, -1);
    line.Append(" /A");
    for (std::size_t i = 0; i < h.GroupSizes.size(); ++i) {
        std::uint8_t size = h.GroupSizes[i];
        // A size of 0 means the record lacks this group, so its letter is not printed.
        if (size == 0) continue;
        line += GroupLetter(static_cast<std::uint8_t>(i));
        if (detail) line += TShortStr("(?") + IntToDecStr(size, 3) + ")";
    }
    // Without detail the group sizes are not printed, so the size of group E picks the suffix: 8
    // gives /8, 12 gives /2, and another size gives none.
    if (!detail) {
        if (h.GroupSizes[NameGroup] == NameSize8)
            line.Append(" /8");
        else if (h.GroupSizes[NameGroup] == NameSize12)
            line.Append(" /2");
    }
    return line;
}

TStdParamTask::TStdParamTask(TJobContext& job, TLink& link)
    : TTask(job, link), writer(job.Display, job.CodePages, job.QuietMode)
{
}

bool TStdParamTask::Init(std::int32_t addr, TParam& params)
{
    if (!TTask::Init(addr, params)) return false;
    command = StdParamCommand;
    TShortStr path;
    if (!CheckDataFileName(job, params, path)) return false;
    if (!OpenDataFile(job, writer, path)) return false;
    detail = params.IsSet('S');
    state = tsReady;
    return true;
}

void TStdParamTask::Done()
{
    TTask::Done();
    // The writer is told that the data are whole only when the task succeeded.
    CloseDataFile(job, writer, state == tsSucceeded);
}

void TStdParamTask::NextBlock(bool& last, TShortStr& block)
{
    SingleMessage(command, last, block);
}

bool TStdParamTask::TakeBlock(TByteBuffer& rx)
{
    if (!message.CheckMessage(rx)) return false;
    THdrRecord h;
    if (!ParseHdrText(rx, h, job.ModelVariant)) {
        job.Errors().SetError(ErrFdsReceive, false);
        state = tsFailed;
        return false;
    }
    // A line that cannot be written would leave a file that looks whole.
    if (!writer.WriteLine(StdParamLine(h, detail))) {
        FailDataFile(job, ErrFileWrite, writer.FailureLine());
        state = tsFailed;
        return false;
    }
    // Reached only after the line is written, so a failed block does not advance the sequence.
    message.NextSeq();
    return true;
}

} // namespace vartoki

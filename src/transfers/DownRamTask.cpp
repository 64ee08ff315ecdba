/*
 * Encodes the whole data file into a memory image during Init, so a bad line is refused before
 * anything is sent. NextBlock then gives out the write command first and, on the following calls,
 * the header and image pieces that the stream cuts. The stream works on the image's own bytes, so
 * the image has to stay in place until Done.
 */
#include <vartoki/transfers/DownRamTask.h>

#include <algorithm>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/formats/RamLayout.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/operations/DataFileName.h>
#include <vartoki/transfers/LineRefusal.h>
#include <vartoki/transfers/RamParams.h>

namespace vartoki {

namespace {

constexpr std::size_t NumberColumn = 4; // three digits and a separator
// Why a line is refused (CP852).
constexpr std::string_view BadNumberText = "nieprawid\x88owy numer rekordu (kolumna 1)";

} // namespace

TDownRamTask::TDownRamTask(TJobContext& job, TLink& link) : TDownTask(job, link), stream(job.ModelVariant) {}

bool TDownRamTask::Init(std::int32_t addr, TParam& params)
{
    image.reset();
    if (!TDownTask::Init(addr, params)) return false;

    TRamLayout layout;
    bool swapped = false;
    if (!RamAreaOf(job, params, fileNumber, layout, image, swapped)) return false;
    // The stream gets a pointer, not the contents, so it can be started before the lines below
    // fill the image.
    if (!stream.StartSend(fileNumber, image->Data(), image->Size())) return job.Errors().Refuse(ErrInitSend);

    for (;;) {
        const TShortStr& line = reader.Line();
        auto n = static_cast<std::uint16_t>(DecStrToInt(line.Sub(0, 3)));
        // For "007,12," the number is 7 and rest is "12,"; a line shorter than four characters
        // leaves rest empty.
        std::string_view rest = line.View().substr(std::min(NumberColumn, line.Length()));
        if (!layout.SelectRecord(n)) {
            RefuseLine(job, reader, ErrLineNumber, BadNumberText);
            return false;
        }
        TShortStr bytes;
        TFieldType type = ftHex;
        std::uint8_t size = 0;
        std::uint8_t width = 0;
        while (layout.NextField(type, size, width)) {
            TShortStr field;
            if (!EncodeField(type, rest.substr(0, width), size, width, field)) {
                RefuseField(job, reader, rest);
                return false;
            }
            // The cap lets the last field of a line come without its separator.
            if (width > 0) rest.remove_prefix(std::min<std::size_t>(width + 1u, rest.size()));
            bytes += field;
        }
        if (!image->Put(bytes, layout.RecordOffset())) return job.Errors().Refuse(ErrInternal);
        // NextLine gives true at the end of the file and also on a read error; without the check a
        // half-filled image would be sent.
        if (reader.NextLine()) {
            if (reader.Error()) {
                FailDataFile(job, ErrFileRead, reader.FailureLine());
                return false;
            }
            break;
        }
    }
    StatusOnlyOnError();
    state = tsReady;
    return true;
}

void TDownRamTask::Done()
{
    TDownTask::Done();
    image.reset();
}

void TDownRamTask::NextBlock(bool& last, TShortStr& block)
{
    block.Clear();
    last = true;
    if (state == tsRunning) {
        message.BeginMessage();
        message.AddText(command);
        state = tsSending;
        last = false;
    } else if (state == tsSending) {
        message.BeginMessage();
        TShortStr text;
        stream.NextPiece(text, TShortStr::MaxLength, last);
        message.AddText(text);
    } else {
        // In any other state the caller gets an empty block marked as last, and the message
        // sequence does not advance.
        return;
    }
    block = message.EndMessage();
    message.NextSeq();
}

} // namespace vartoki

/*
 * Collects a RAM area in memory and writes the data file at the end. Init obtains the layout and
 * the image and points the stream at the image's bytes; TakeBlock lets the stream fill them piece
 * by piece. Finish decodes the image into lines, so it has to run before Done releases it.
 */
#include <vartoki/transfers/UpRamTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/transfers/RamParams.h>

namespace vartoki {

TUpRamTask::TUpRamTask(TJobContext& job, TLink& link) : TUpTask(job, link), stream(job.ModelVariant) {}

bool TUpRamTask::Init(std::int32_t addr, TParam& params)
{
    // Dropped first, so that a failed Init leaves no old image for Finish to write.
    image.reset();
    if (!TUpTask::Init(addr, params)) return false;

    bool swapped = false;
    if (!RamAreaOf(job, params, fileNumber, layout, image, swapped)) return false;
    stream.SetLengthSwapped(swapped);
    // The stream gets the image's own memory, so the image must stay alive while pieces arrive.
    if (!stream.StartReceive(fileNumber, image->Data(), image->Size()))
        return job.Errors().Refuse(ErrInitReceive);
    StatusOnlyOnError();
    state = tsReady;
    return true;
}

void TUpRamTask::Done()
{
    image.reset();
    TUpTask::Done();
}

void TUpRamTask::Fail(std::uint16_t code)
{
    job.Errors().SetError(code, false);
    state = tsFailed;
}

bool TUpRamTask::TakeBlock(TByteBuffer& rx)
{
    if (!message.CheckMessage(rx)) return false;
    // Unlike a table file, nothing may follow the last piece: a further block is an internal
    // error.
    if (state == tsRunning || state == tsReceiving) {
        bool last = false;
        if (stream.TakePiece(rx, last)) {
            state = last ? tsLastReceived : tsReceiving;
            message.NextSeq();
            return true;
        }
        Fail(ErrPutPacket);
    } else {
        Fail(ErrInternal);
    }
    return false;
}

void TUpRamTask::Finish(bool ok)
{
    if (!ok || !image) {
        TUpTask::Finish(false);
        return;
    }
    // The image is written before the end is checked, so an early end still leaves the received
    // part in the file. If writing fails, its own error stands.
    if (WriteImage() && state != tsLastReceived) {
        job.Errors().SetError(ErrUnexpectedEnd, true);
        state = tsFailed;
    }
    TUpTask::Finish(ok);
}

bool TUpRamTask::WriteImage()
{
    layout.Rewind();
    while (layout.HasMore()) {
        std::uint16_t n = layout.NextRecord();
        TShortStr line = IntToDecStr(n, 3) + ",";
        TShortStr bytes;
        // Offset and size belong to the record NextRecord just moved to, so the order of the calls
        // matters. Record 7 starts its line with "007,".
        if (n == 0 || !image->Get(layout.RecordOffset(), bytes, layout.RecordSize())) {
            Fail(ErrInternal);
            return false;
        }
        std::string_view rest = bytes.View();
        TFieldType type = ftHex;
        std::uint8_t size = 0;
        std::uint8_t width = 0;
        while (layout.NextField(type, size, width)) {
            // Checked before the cut: a layout asking for more than the record holds ends the
            // read.
            if (rest.size() < size) {
                Fail(ErrInternal);
                return false;
            }
            TShortStr text;
            if (!DecodeField(type, rest.substr(0, size), size, width, text)) {
                Fail(ErrBadSelection);
                return false;
            }
            line += text;
            line += ',';
            rest.remove_prefix(size);
        }
        if (!writer.WriteLine(line)) {
            job.Errors().NoteDetail(writer.FailureLine());
            Fail(ErrFileWrite);
            return false;
        }
    }
    return true;
}

} // namespace vartoki

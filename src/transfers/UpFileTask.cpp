/*
 * Reads a table file in three stages. Init builds the read command and compiles the selection,
 * TakeBlock handles each received block according to the task state, and Finish accepts the end
 * when the last block of a group has been taken. A header leads to data blocks, and after a
 * group's last block another header may follow. Every record passes through the virtual
 * WriteRecord, which cuts it by the compiled layout and writes one line.
 */
#include <vartoki/transfers/UpFileTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/transfers/DownFileTask.h>
#include <vartoki/transfers/TransferParams.h>

namespace vartoki {

namespace {

constexpr std::size_t MaskLength = GroupCount;

TShortStr EmptyMask()
{
    return TShortStr(std::string(MaskLength, '0'));
}

} // namespace

// Converts in two steps, 48 characters to 6 bytes and those to 12 digits: a mask with just its
// first character set gives "800000000000". A failed conversion gives an empty text.
TShortStr GroupMaskText(const TShortStr& mask)
{
    // B encoder to six bytes, H decoder to twelve digits.
    TShortStr bytes;
    TShortStr text;
    if (!FieldEncoders[ftBits](mask, MaskLength / 8, MaskLength, TShortStr::MaxLength, bytes))
        return TShortStr();
    if (!FieldDecoders[ftHex](bytes, MaskLength / 8, MaskLength / 4, TShortStr::MaxLength, text))
        return TShortStr();
    return text;
}

TUpFileTask::TUpFileTask(TJobContext& job, TLink& link) : TTableFileTask(job, link) {}

bool TUpFileTask::Init(std::int32_t addr, TParam& params)
{
    if (!TUpTask::Init(addr, params)) return false;
    if (params.IsSet('C')) {
        // The value is decimal but goes into the command as two hexadecimal digits: 10 becomes
        // "0A".
        command += IntToHexStr(static_cast<std::uint8_t>(DecStrToInt(params.GetValue('C'))), 2);
        StatusOnlyOnError();
    }
    // Both slashes are written even without /R, so the parts that follow keep their place in the
    // command.
    command += '/';
    if (params.IsSet('R')) command += params.GetValue('R');
    command += '/';

    if (!CompileTableSelection(params)) return false;
    if (!params.IsSet('o')) {
        TShortStr mask = EmptyMask();
        // Group A, index 0, has no place in the mask, so group B takes the first character and the
        // last one stays '0'.
        for (std::size_t p = 1; p < MaskLength; ++p) {
            if (GroupSizes[p] != 0) mask[p - 1] = '1';
        }
        command += GroupMaskText(mask);
        command += '/';
    }
    if (params.IsSet('Z')) {
        TShortStr value = params.GetValue('Z');
        if (value.Empty()) return job.Errors().Refuse(ErrBadZ);
        TShortStr mask = EmptyMask();
        for (std::size_t i = 0; i < value.Length(); ++i) {
            std::uint8_t g = GroupIndex(value[i]);
            if (g == 255) return job.Errors().Refuse(ErrBadZ);
            // Group A passes the letter check but sets nothing, as it has no mask position; the
            // test also keeps g - 1 from falling below zero.
            if (g >= 1 && g <= MaskLength) mask[g - 1u] = '1';
        }
        command += GroupMaskText(mask);
        command += '/';
    }
    return Ready();
}

void TUpFileTask::Finish(bool ok)
{
    // A group cut short turns the ok end into a failure before the base sees it.
    if (ok && state != tsLastReceived) {
        job.Errors().SetError(ErrUnexpectedEnd, true);
        state = tsFailed;
        ok = false;
    }
    TUpTask::Finish(ok);
}

bool TUpFileTask::Fail(std::uint16_t code)
{
    job.Errors().SetError(code, false);
    state = tsFailed;
    return false;
}

bool TUpFileTask::TakeBlock(TByteBuffer& rx)
{
    if (!message.CheckMessage(rx)) return false;
    switch (state) {
    case tsRunning:
    // After a group's last block the next block is read as a new header, not as data.
    case tsLastReceived:
        return TakeHeader(rx);
    case tsHeaderTaken:
    case tsReceiving:
        return TakeData(rx);
    default:
        return Fail(ErrInternal);
    }
}

bool TUpFileTask::TakeHeader(TByteBuffer& rx)
{
    TGroupSizes received{};
    if (!Block.ReadHeader(fileNumber, rx, BlockCount, BlockNo, HeaderCount, received))
        return Fail(ErrFdsReceive);
    // Records are cut by the field sizes of the compiled selection; with other group sizes every
    // later field would be read from the wrong bytes.
    if (received != GroupSizes) return Fail(ErrSelectionMismatch);
    if (!BlockCountFits(BlockDigits, BlockCount)) return Fail(ErrBlockDigits);
    if (BlockDigits == 0) StatusOnlyOnError();
    state = tsHeaderTaken;
    message.NextSeq();
    return true;
}

bool TUpFileTask::TakeData(TByteBuffer& rx)
{
    bool lastOfGroup = false;
    if (!Block.ReadBlock(rx, lastOfGroup)) return Fail(ErrPutPacket);
    // Set before the records are written, so that the tsFailed of a failing WriteRecord is not
    // overwritten.
    state = lastOfGroup ? tsLastReceived : tsReceiving;
    TShortStr record;
    bool lastRecord = false;
    while (Block.TakeRecord(record, TShortStr::MaxLength, lastRecord)) {
        if (!WriteRecord(record)) return false;
        if (lastRecord) break;
    }
    message.NextSeq();
    return true;
}

bool TUpFileTask::WriteRecord(const TShortStr& record)
{
    TShortStr line;
    if (BlockDigits > 0) {
        TShortStr number = IntToDecStr(BlockNo, BlockDigits);
        // Leading zeros become blanks, but the last digit stays: block 7 in three digits gives "
        // 7" and block 0 gives "  0".
        for (std::size_t i = 0; i + 1 < number.Length() && number[i] == '0'; ++i)
            number[i] = ' ';
        line += number;
        line += ',';
    }
    std::string_view bytes = record.View();
    if (Numbered) {
        line += IntToDecStr(BytesToInt(record.Sub(0, 2)), 5);
        line += ',';
        // Removing more than the view holds is undefined, hence the limit; a record that is too
        // short is then refused by the size check below.
        bytes.remove_prefix(std::min<std::size_t>(2, bytes.size()));
    }
    Layout.Rewind();
    TFieldType type{};
    std::uint8_t size = 0;
    std::uint8_t width = 0;
    if (!Layout.NextField(type, size, width)) return Fail(ErrInternal);
    for (;;) {
        TShortStr text;
        if (bytes.size() < size ||
            !FieldDecoders[type](bytes.substr(0, size), size, width, TShortStr::MaxLength, text)) {
            return Fail(ErrRegisterData);
        }
        bytes.remove_prefix(size);
        line += text;
        line += ',';
        // Tested before the next field is fetched, so the last field is still written with its
        // ",".
        if (Layout.AtEnd()) break;
        Layout.NextField(type, size, width);
    }
    if (!writer.WriteLine(line)) {
        job.Errors().NoteDetail(writer.FailureLine());
        return Fail(ErrFileWrite);
    }
    return true;
}

} // namespace vartoki

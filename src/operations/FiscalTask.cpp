/*
 * Sends one command and turns the numbered packets of the answer into text lines of the /F file.
 * Init builds the command and creates the file, NextBlock hands the command out, and TakeBlock
 * checks each packet and formats it by its number. Packet 1 writes no line of its own: its bitmap
 * and five further bytes wait in the task until packet 2 and the entry packets print them. Finish
 * turns an exchange that ended well but brought no end mark into a failure.
 */
#include <vartoki/operations/FiscalTask.h>

#include <string_view>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/DataFileName.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/jobstate/Param.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/operations/DataFileName.h>
#include <vartoki/protocol/EcrMessage.h>

namespace vartoki {

namespace {

constexpr std::size_t HeadLength = 8; // packet number, two unread, end mark
constexpr std::size_t MinPacketText = 8;
constexpr std::size_t MaxPacketText = 550;

// Data bytes of each packet kind.
constexpr std::size_t IdentityBytes = 24;
// 25 bytes of bitmap and the 5 saved bytes.
constexpr std::size_t Bitmap1Bytes = 30;
// 25 bytes of bitmap, then bytes 26 to 33, which CountersLine prints.
constexpr std::size_t Bitmap2Bytes = 33;
constexpr std::size_t RecordBytes = 64;
constexpr std::size_t BitmapLength = 25;
constexpr std::size_t SavedLength = 5;

// Packets 3 to 6: 50 entries of 10 characters each.
constexpr std::uint32_t FirstEntryPacket = 3;
constexpr std::uint32_t LastEntryPacket = 6;
// The 8 characters of the head and 50 entries of 10.
constexpr std::size_t EntryPacketText = 508;
constexpr unsigned EntriesPerPacket = 50;
constexpr std::size_t EntryLength = 10;
constexpr std::size_t EntryDateLength = 6;

constexpr std::uint8_t AmountWidth = 11;
constexpr std::uint8_t AmountBytes = 5;

// One field of the data, bytes from..to counted from 1, through the decoder of type.
bool Field(const TShortStr& data, TFieldType type, std::size_t from, std::size_t to, TShortStr& out)
{
    // The range must lie inside data; TakeBlock's exact length check ensures this for packet data.
    // The width counts output characters: bytes 4 to 7 as ftHex are 4 bytes and 8 digits.
    const auto size = static_cast<std::uint8_t>(to - from + 1);
    std::uint8_t width = size;
    if (type == ftHex || type == ftBcd) width = static_cast<std::uint8_t>(2 * size);
    if (type == ftAmount2) width = AmountWidth;
    return DecodeField(type, data.View().substr(from - 1, size), size, width, out, TShortStr::MaxLength);
}

// Appends the field to line; false when its decoder refuses it.
bool Add(TShortStr& line, const TShortStr& data, TFieldType type, std::size_t from, std::size_t to)
{
    TShortStr text;
    if (!Field(data, type, from, to, text)) return false;
    line += text;
    return true;
}

// Appends "," and the field.
bool AddAfterComma(TShortStr& line, const TShortStr& data, TFieldType type, std::size_t from, std::size_t to)
{
    // The comma stays in line even when the decoder refuses the field, so a caller must drop the
    // line on false.
    line += ',';
    return Add(line, data, type, from, to);
}

bool AddSwapped(TShortStr& line, const TShortStr& data, std::size_t from)
{
    TShortStr text;
    if (!Field(data, ftHex, from, from + 2, text)) return false;
    line += SwappedHex(text);
    return true;
}

} // namespace

bool FiscalBit(const std::array<std::uint8_t, 25>& bitmap, unsigned k)
{
    // k must be 1 to 200, as 0 would wrap round. For k = 10, j is 9, which selects byte 1 and the
    // mask 0x40.
    const unsigned j = k - 1;
    return (bitmap[j / 8] & (1u << (7 - j % 8))) != 0;
}

TShortStr SwappedHex(const TShortStr& hex)
{
    TShortStr swapped = hex;
    // A text of another length comes back unchanged. The pairs are read from hex, not from the
    // copy, so neither overwrites the other.
    if (swapped.Length() == 6) {
        swapped[0] = hex[4];
        swapped[1] = hex[5];
        swapped[4] = hex[0];
        swapped[5] = hex[1];
    }
    return swapped;
}

TFiscalTask::TFiscalTask(TJobContext& job, TLink& link)
    : TTask(job, link), writer(job.Display, job.CodePages, job.QuietMode)
{
    // CountersLine reads bytes 1 to 5 of this string even when packet 1 never came, so it needs
    // its full length from the start.
    savedBytes.SetLength(SavedLength);
}

bool TFiscalTask::Init(std::int32_t addr, TParam& params)
{
    lastReceived = false;
    if (!TTask::Init(addr, params)) return false;
    nextPacket = 0;
    if (!params.IsSet('M')) return job.Errors().Refuse(ErrNoCommandNumber);
    if (params.IsEmpty('M')) return job.Errors().Refuse(ErrBadCommandNumber);
    // Lower-case digits count as upper-case ones, as in the transfers (/M1f is 1F).
    commandNumber = static_cast<std::uint16_t>(HexParamToInt(params.GetValue('M')));

    // Built at full length, so that a command too long for one message is refused, not cut.
    std::string text("/");
    // /p replaces the whole command body, and /M and /R then add nothing to it. Otherwise /M12
    // gives "/80-12/", and /M12 with /R5 gives "/80-12///5/".
    if (params.IsSet('p')) {
        text += params.GetValue('p').View();
    } else {
        text += "80-";
        text += IntToHexStr(commandNumber, 2).View();
        if (params.IsSet('R')) {
            text += "///";
            text += params.GetValue('R').View();
        }
    }
    text += '/';
    if (text.size() > MaxMessageText) {
        job.Errors().SetError(params.IsSet('p') ? ErrBadOperation : ErrBadRange, false);
        return false;
    }
    command = TShortStr(text);

    if (!params.IsSet('F')) return job.Errors().Refuse(ErrBadFileName);
    if (!job.QuietMode) {
        const TShortStr warning = SlashInNameLine(job, params);
        if (!warning.Empty()) job.DisplayLine(warning);
    }
    // A host's name: "\" separates directories, a drive letter names nothing here.
    const TShortStr name = params.GetValue('F');
    if (HasDriveLetter(name)) {
        const TShortStr why = DriveLetterLine(job.CodePages, name);
        if (!job.QuietMode) job.DisplayLine(why);
        FailDataFile(job, ErrFileOpen, why);
        return false;
    }
    // Creating the file comes after the parameter checks, so a refused job creates none.
    if (!OpenDataFile(job, writer, HostFileName(name))) return false;
    StatusOnlyOnError();
    state = tsReady;
    return true;
}

void TFiscalTask::Done()
{
    TTask::Done();
    CloseDataFile(job, writer, false);
}

void TFiscalTask::Finish(bool ok)
{
    TTask::Finish(ok);
    // The base class has accepted the exchange by now, so the failure is set on top of its result.
    // TStatusTask keeps this code even when the register then reports a zero status.
    if (ok && !lastReceived) {
        job.Errors().SetError(ErrFiscalIncomplete, true);
        state = tsFailed;
    }
    CloseDataFile(job, writer, false);
}

void TFiscalTask::NextBlock(bool& last, TShortStr& block)
{
    SingleMessage(command, last, block);
    lastReceived = false;
}

bool TFiscalTask::BadPacket()
{
    job.Errors().SetError(ErrBadPacket, false);
    state = tsFailed;
    return false;
}

bool TFiscalTask::TakeBlock(TByteBuffer& rx)
{
    // An end mark within packets 0 to 6 does not close the answer: after a mark on packet 4,
    // nextPacket is 5 and packet 5 is still taken. After a mark on packet 7, nextPacket is 8 and
    // whatever follows fails here, before it is even checked.
    if (lastReceived && nextPacket > LastEntryPacket) {
        job.Errors().SetError(ErrDataAfterLast, false);
        state = tsFailed;
        return false;
    }
    if (!message.CheckMessage(rx)) return false;
    const std::string_view text = rx.View();
    const std::size_t length = text.size();
    // The lower limit guarantees a complete head, so the substr calls and the subtraction of
    // HeadLength below stay in range.
    if (length < MinPacketText || length > MaxPacketText) return BadPacket();

    const auto packet = static_cast<std::uint32_t>(HexStrToInt(TShortStr(text.substr(0, 4))));
    const std::int32_t mark = HexStrToInt(TShortStr(text.substr(6, 2)));
    // A repeated or earlier number is refused, while a gap is allowed. The largest four-digit
    // number, FFFF, makes nextPacket 65536, which its 32 bits hold.
    if (packet < nextPacket) return BadPacket();
    nextPacket = packet + 1;
    if (mark == 1)
        lastReceived = true;
    else if (mark != 0)
        return BadPacket();

    // Entry packets carry plain characters after the head, so they leave before the hex conversion
    // that the other kinds need.
    if (packet >= FirstEntryPacket && packet <= LastEntryPacket) {
        if (length != EntryPacketText) return BadPacket();
        if (!WriteEntries(rx, packet)) return WriteFailed();
        message.NextSeq();
        return true;
    }

    std::size_t expected = RecordBytes;
    if (packet == 0) expected = IdentityBytes;
    if (packet == 1) expected = Bitmap1Bytes;
    if (packet == 2) expected = Bitmap2Bytes;
    // Exactly two digits per byte: a longer or odd text is no packet of this kind.
    if (length - HeadLength != 2 * expected) return BadPacket();
    TShortStr data(text.substr(HeadLength));
    HexToBytes(data);

    TShortStr line;
    bool ok = true;
    switch (packet) {
    case 0:
        ok = IdentityLine(data, line);
        break;
    case 1:
        for (std::size_t i = 0; i < BitmapLength; ++i)
            bitmap1[i] = data.Byte(i);
        savedBytes = data.Sub(BitmapLength, SavedLength);
        break;
    case 2:
        for (std::size_t i = 0; i < BitmapLength; ++i)
            bitmap2[i] = data.Byte(i);
        ok = CountersLine(data, line);
        break;
    default:
        ok = RecordLine(data, line);
        break;
    }
    if (!ok) return BadPacket();
    // A report cut short by a full disk must not read as whole.
    if (packet != 1 && !writer.WriteLine(line)) return WriteFailed();
    // The sequence moves on only once the packet has been accepted and its line, if it has one,
    // written.
    message.NextSeq();
    return true;
}

bool TFiscalTask::IdentityLine(const TShortStr& data, TShortStr& line) const
{
    // The first two fields join without a comma between them, and the line ends with one.
    if (!Add(line, data, ftText, 1, 3) || !Add(line, data, ftHex, 4, 7) ||
        !AddAfterComma(line, data, ftText, 8, 20))
        return false;
    line += ',';
    if (!AddSwapped(line, data, 21) || !AddAfterComma(line, data, ftHex, 24, 24)) return false;
    line += ',';
    return true;
}

bool TFiscalTask::CountersLine(const TShortStr& data, TShortStr& line) const
{
    // The bytes kept from packet 1 come first, then those that follow the bitmap in packet 2.
    const TShortStr& saved = savedBytes;
    return Add(line, saved, ftHex, 1, 1) && AddAfterComma(line, saved, ftHex, 2, 2) &&
           AddAfterComma(line, saved, ftHex, 3, 4) && AddAfterComma(line, saved, ftHex, 5, 5) &&
           AddAfterComma(line, data, ftHex, 26, 26) && AddAfterComma(line, data, ftHex, 27, 29) &&
           AddAfterComma(line, data, ftHex, 30, 30) && AddAfterComma(line, data, ftHex, 31, 32) &&
           AddAfterComma(line, data, ftHex, 33, 33);
}

bool TFiscalTask::WriteFailed()
{
    FailDataFile(job, ErrFileWrite, writer.FailureLine());
    state = tsFailed;
    return false;
}

bool TFiscalTask::WriteEntries(const TByteBuffer& rx, std::uint32_t packet)
{
    const std::string_view text = rx.View();
    // Packet 3 starts at entry 1, packet 4 at 51, and packet 6 covers 151 to 200.
    const unsigned first = (packet - FirstEntryPacket) * EntriesPerPacket + 1;
    for (unsigned i = 0; i < EntriesPerPacket; ++i) {
        const unsigned k = first + i;
        // The last entry, i = 49, starts at 498 and ends exactly at the packet's 508 characters.
        const std::string_view entry = text.substr(HeadLength + i * EntryLength, EntryLength);
        TShortStr line = IntToDecStr(static_cast<std::int32_t>(k), 3);
        line += FiscalBit(bitmap1, k) ? ",1," : ",0,";
        line += FiscalBit(bitmap2, k) ? "1," : "0,";
        line += entry.substr(0, EntryDateLength);
        line += ',';
        line += entry.substr(EntryDateLength);
        if (!writer.WriteLine(line)) return false;
    }
    return true;
}

bool TFiscalTask::RecordLine(const TShortStr& data, TShortStr& line) const
{
    if (!Add(line, data, ftBcd, 1, 2)) return false;
    line += ',';
    if (!AddSwapped(line, data, 3)) return false;
    // Seven amounts of five bytes: from runs 6, 11 and so on to 36, and the last covers bytes 36
    // to 40.
    for (std::size_t from = 6; from <= 36; from += AmountBytes)
        if (!AddAfterComma(line, data, ftAmount2, from, from + AmountBytes - 1)) return false;
    for (std::size_t b = 41; b <= 47; ++b)
        if (!AddAfterComma(line, data, ftHex, b, b)) return false;
    // These fields continue without a gap from byte 48 to byte 64, the last of the record.
    if (!AddAfterComma(line, data, ftHex, 48, 48) || !AddAfterComma(line, data, ftBcd, 49, 50) ||
        !AddAfterComma(line, data, ftHex, 51, 51) || !AddAfterComma(line, data, ftAmount2, 52, 56) ||
        !AddAfterComma(line, data, ftBcd, 57, 58) || !AddAfterComma(line, data, ftAmount2, 59, 63) ||
        !AddAfterComma(line, data, ftHex, 64, 64))
        return false;
    line += ',';
    return true;
}

} // namespace vartoki

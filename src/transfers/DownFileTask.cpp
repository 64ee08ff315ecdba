/*
 * Sends the lines of an input file to the register as table file records. NextBlock is a state
 * machine that yields one message per call: first the command, then a group header, then data
 * messages until the group ends, after which the next group's header follows. The reader stands on
 * the first line not yet sent, so a header takes its block number from the same line that opens
 * the data after it. A request for another header or data message counts as the acknowledgement of
 * what went before. Errors set tsFailed and leave an empty final block, which ends the exchange.
 */
#include <vartoki/transfers/DownFileTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/transfers/LineRefusal.h>
#include <vartoki/transfers/TransferParams.h>

namespace vartoki {

namespace {

// Used when r is absent; r without a value means one record per message instead.
constexpr std::int32_t DefaultMaxPerMessage = 1000;
constexpr std::uint16_t DefaultHeaderCount = 5;
constexpr std::size_t RecordNumberColumn = 6; // five digits and a separator
constexpr std::size_t RecordNumberDigits = 5;

// Why a line is refused (CP852).
constexpr std::string_view BadBlockNumberText = "nieprawid\x88owy numer bloku (kolumna 1)";
constexpr std::string_view BlockRangeText = "numer bloku spoza zakresu 1-";
constexpr std::string_view BadRecordNumberText = "nieprawid\x88owy numer rekordu (kolumna ";
constexpr std::string_view BadFieldText = "nieprawid\x88owe pole ";
constexpr std::string_view ColumnText = " (kolumna ";

// High byte first: 258 becomes 01 02.
TShortStr NumberBytes(std::uint16_t number)
{
    TShortStr bytes;
    bytes += static_cast<char>(number >> 8);
    bytes += static_cast<char>(number & 0xFF);
    return bytes;
}

} // namespace

// The digits of the block column limit how many blocks a line can name; without a column there is
// just block 1. Three digits could reach 999, but the count must also fit a byte, so 255 passes
// and 300 does not.
bool BlockCountFits(std::uint8_t blockDigits, std::uint32_t blockCount)
{
    static constexpr std::uint32_t Limits[] = {1, 9, 99, 999};
    return blockDigits < std::size(Limits) && blockCount <= Limits[blockDigits] && blockCount <= 0xFF;
}

TDownFileTask::TDownFileTask(TJobContext& job, TLink& link) : TTableFileTask(job, link) {}

bool TDownFileTask::Init(std::int32_t addr, TParam& params)
{
    Acknowledged = 0;
    Sent = 0;
    if (!TDownTask::Init(addr, params)) return false;

    if (!params.IsSet('r'))
        MaxPerMessage = DefaultMaxPerMessage;
    else if (params.IsEmpty('r'))
        MaxPerMessage = 1;
    else
        MaxPerMessage = DecStrToInt(params.GetValue('r'));

    HeaderCount = params.IsSet('N') ? static_cast<std::uint16_t>(DecStrToInt(params.GetValue('N')))
                                    : DefaultHeaderCount;
    // The header carries one byte; a larger /C cannot be told to the register.
    std::uint32_t wantedBlocks =
        params.IsSet('C') ? static_cast<std::uint32_t>(DecStrToInt(params.GetValue('C'))) : 1;
    BlockCount = static_cast<std::uint8_t>(wantedBlocks);

    if (!CompileTableSelection(params)) return false;
    // Checks the uncut wantedBlocks: 300 is stored in BlockCount as 44, which would wrongly pass
    // with two block digits.
    if (!BlockCountFits(BlockDigits, wantedBlocks)) return job.Errors().Refuse(ErrBlockDigits);
    return Ready();
}

// No further NextBlock call follows the final data message, so its records are counted as
// acknowledged here. After a failure the count stays at what was confirmed earlier.
void TDownFileTask::Finish(bool ok)
{
    TDownTask::Finish(ok);
    if (ok) Acknowledged = Sent;
}

// The two counts differ while a message is unanswered: with messages of 1000 and 500 records, a
// break during the second reports 1000 and 1500.
void TDownFileTask::AfterRun()
{
    job.RunLog.AddResult("WIP", Acknowledged);
    job.RunLog.AddResult("WYS", Sent);
}

void TDownFileTask::Fail(std::uint16_t code)
{
    job.Errors().SetError(code, false);
    state = tsFailed;
}

void TDownFileTask::InternalError(const char* where)
{
    job.Errors().SetErrorText(where);
    state = tsFailed;
}

void TDownFileTask::RefuseCurrentLine(std::uint16_t code, std::string_view why)
{
    RefuseLine(job, reader, code, why);
    state = tsFailed;
}

// Relies on blockColumnBad from the latest BlockNumber call to tell an unreadable column from a
// number out of range.
void TDownFileTask::RefuseBlockNumber()
{
    if (blockColumnBad) {
        RefuseCurrentLine(ErrInputData, BadBlockNumberText);
        return;
    }
    TShortStr why(BlockRangeText);
    why += IntToDecStr(BlockCount, -1);
    why += ColumnText;
    why += "1)";
    RefuseCurrentLine(ErrBlockNumber, why);
}

// The reader ends the same way at the end of input, on a read error and on a stop; this tells them
// apart. The failing line is noted for a read error but not for a stop.
bool TDownFileTask::CheckReader()
{
    if (!reader.Error()) return true;
    if (!reader.Stopped()) job.Errors().NoteDetail(reader.FailureLine());
    Fail(reader.Stopped() ? ErrAborted : ErrFileRead);
    return false;
}

void TDownFileTask::NextBlock(bool& last, TShortStr& block)
{
    // These defaults are the failure answer, so the send methods can simply return after an error.
    block.Clear();
    last = true;
    switch (state) {
    case tsRunning:
        Acknowledged = 0;
        Sent = 0;
        message.BeginMessage();
        message.AddText(command);
        block = message.EndMessage();
        state = tsSending;
        last = false;
        message.NextSeq();
        break;
    case tsSending:
        SendHeader(last, block);
        break;
    case tsSendingData:
        SendData(last, block);
        break;
    default:
        break;
    }
}

void TDownFileTask::SendHeader(bool& last, TShortStr& block)
{
    // The data message before this header was acknowledged.
    Acknowledged = Sent;
    if (!BlockNumber(BlockNo) || BlockNo == 0 || BlockNo > BlockCount) {
        RefuseBlockNumber();
        return;
    }
    TShortStr header = Block.BeginGroup(fileNumber, GroupSizes, HeaderCount, BlockNo, BlockCount);
    if (header.Empty()) {
        InternalError("UTDNFILE1");
        return;
    }
    message.BeginMessage();
    message.AddText(header);
    block = message.EndMessage();
    state = tsSendingData;
    last = false;
    message.NextSeq();
}

void TDownFileTask::SendData(bool& last, TShortStr& block)
{
    Acknowledged = Sent;
    std::int32_t n = 0;
    bool lastLine = false;
    bool groupEnd = false;
    message.BeginMessage();
    // The limit is tested after the record is added, so MaxPerMessage of 0 still sends one.
    // Stopping at the limit leaves the group open, and the next data message continues it without
    // a new header.
    do {
        TShortStr numberBytes;
        if (Numbered) {
            std::uint16_t number = 0;
            if (!RecordNumber(number)) {
                // An override may have raised an error of its own.
                if (state != tsFailed) {
                    TShortStr why(BadRecordNumberText);
                    why += IntToDecStr(BlockDigits > 0 ? BlockDigits + 2 : 1, -1);
                    why += ')';
                    RefuseCurrentLine(ErrInputData, why);
                }
                return;
            }
            numberBytes = NumberBytes(number);
        }
        if (!Block.HasRoom(numberBytes)) {
            // The current line opens the next data message.
            groupEnd = true;
        } else {
            TShortStr record = numberBytes;
            if (!BuildRecord(record, TShortStr::MaxLength, lastLine)) return;
            if (lastLine) {
                groupEnd = true;
            } else {
                // BuildRecord has already moved the reader on, so this looks at the following
                // line.
                std::uint8_t next = 0;
                // A number beyond a byte ends the group; its header then refuses it.
                groupEnd = !BlockNumber(next) || next != BlockNo;
            }
            if (!Block.AddRecord(record, TShortStr::MaxLength, groupEnd)) {
                InternalError("UTDNFILE2");
                return;
            }
            ++n;
        }
    } while (!groupEnd && n < MaxPerMessage);

    bool groupFlag = false;
    TShortStr text;
    if (!Block.BlockText(text, TShortStr::MaxLength, groupFlag)) {
        InternalError("UTDNFILE3");
        return;
    }
    if (lastLine) {
        last = true;
        state = tsSucceeded;
    } else {
        // The state follows groupFlag, not groupEnd, because groupEnd is also set when the message
        // is merely full.
        last = false;
        if (groupFlag) state = tsSending;
    }
    message.AddText(text);
    block = message.EndMessage();
    Sent += n;
    message.NextSeq();
}

// False means an unreadable column or a value above 255; blockColumnBad is set only for the
// former. With three digits, "300" gives false with blockColumnBad clear, and so a range refusal.
bool TDownFileTask::BlockNumber(std::uint8_t& number)
{
    if (BlockDigits == 0) {
        number = 1;
        return true;
    }
    // A number beyond a byte would land in another block of the register.
    const TShortStr column = reader.Line().Sub(0, BlockDigits);
    std::int32_t value = 0;
    blockColumnBad = column.Length() != BlockDigits || !DecColumnToInt(column, value);
    number = static_cast<std::uint8_t>(value);
    return !blockColumnBad && value <= 0xFF;
}

bool TDownFileTask::RecordNumber(std::uint16_t& number)
{
    // Skips the block digits and their separator: with two digits the number starts at offset 3,
    // reported as column 4.
    std::size_t skip = BlockDigits > 0 ? BlockDigits + 1u : 0u;
    // A number beyond 16 bits would address another record.
    const TShortStr column = reader.Line().Sub(skip, RecordNumberDigits);
    std::int32_t value = 0;
    const bool isNumber = column.Length() == RecordNumberDigits && DecColumnToInt(column, value);
    number = static_cast<std::uint16_t>(value);
    return isNumber && value <= 0xFFFF;
}

// Appends the encoded fields of the current line to record, then advances the reader. The fields
// must be encoded first, since NextLine replaces the line they are read from.
bool TDownFileTask::BuildRecord(TShortStr& record, std::size_t maxLength, bool& lastLine)
{
    const TShortStr& line = reader.Line();
    std::size_t pos = 0;
    if (BlockDigits > 0) pos += BlockDigits + 1u;
    if (Numbered) pos += RecordNumberColumn;

    Layout.Rewind();
    TFieldType type{};
    std::uint8_t size = 0;
    std::uint8_t width = 0;
    if (!Layout.NextField(type, size, width)) {
        InternalError("UTDNFILE4");
        return false;
    }
    for (std::int32_t field = 1;; ++field) {
        TShortStr bytes;
        // The start is held within the line, so fields missing from a short line reach the encoder
        // as empty text.
        if (!FieldEncoders[type](line.View().substr(std::min(pos, line.Length()), width), size, width,
                                 maxLength, bytes)) {
            TShortStr why(BadFieldText);
            why += IntToDecStr(field, -1);
            why += ColumnText;
            why += IntToDecStr(static_cast<std::int32_t>(pos + 1), -1);
            why += ')';
            RefuseCurrentLine(ErrInputData, why);
            return false;
        }
        record += bytes;
        // Fields are one separator apart: after a field of width 4 at offset 8 the next starts at
        // 13, column 14 in a refusal.
        pos += width + 1u;
        if (Layout.AtEnd()) break;
        Layout.NextField(type, size, width);
    }
    lastLine = reader.NextLine();
    // Having no next line is success only if the reader ended without an error.
    return !lastLine || CheckReader();
}

} // namespace vartoki

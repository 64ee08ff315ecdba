/*
 * Cuts several records out of one data line and leaves the rest of the exchange to the base class.
 * With a second group size set, BuildRecord at Phase 0 or 1 lets StartLine encode a new line,
 * which gives record 1 and keeps the code in ItemKey and the later bytes in Pending. Phases 2 to 6
 * then take their records from Pending, and the reader moves on only after the line's last record.
 */
#include <vartoki/transfers/DownMixTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/formats/SubLayout.h>
#include <vartoki/jobstate/JobContext.h>
#include <vartoki/transfers/LineRefusal.h>

namespace vartoki {

namespace {

constexpr std::uint8_t CodeBytes = 7;
constexpr std::uint8_t CodeWidth = 14;
// The code and its separator.
constexpr std::size_t CodeColumn = CodeWidth + 1u;
// /M 2 sends the first record of every line only.
constexpr std::uint8_t FirstRecordOnly = 2;
constexpr std::int32_t LastPhase = 6;
// Why a kind line is refused (CP852).
constexpr std::string_view KindLineText = "linia rodzaju nie jest wysy\x88"
                                          "ana (tylko linie g\x88\xA2wne)";

} // namespace

TDownMixTask::TDownMixTask(TJobContext& job, TLink& link) : TDownFileTask(job, link) {}

bool TDownMixTask::Init(std::int32_t addr, TParam& params)
{
    Phase = 0;
    ItemKey.Clear();
    return TDownFileTask::Init(addr, params);
}

bool TDownMixTask::BlockNumber(std::uint8_t& number)
{
    number = 1;
    return true;
}

bool TDownMixTask::RecordNumber(std::uint16_t& number)
{
    number = 0;
    return Fail(ErrNotSupported);
}

bool TDownMixTask::Fail(std::uint16_t code)
{
    job.Errors().SetError(code, false);
    state = tsFailed;
    return false;
}

bool TDownMixTask::EncodeFields(std::string_view& line, std::string_view subLayout, TShortStr& bytes)
{
    switch (EncodeSubLayout(line, subLayout, bytes)) {
    case TSubLayoutResult::Done:
        return true;
    case TSubLayoutResult::BadToken:
        job.Errors().SetErrorText("UTDNMIXF1");
        state = tsFailed;
        return false;
    case TSubLayoutResult::BadField:
        break;
    }
    return Refuse(line);
}

bool TDownMixTask::Refuse(std::string_view rest)
{
    RefuseField(job, reader, rest);
    state = tsFailed;
    return false;
}

bool TDownMixTask::BuildRecord(TShortStr& record, std::size_t maxLength, bool& lastLine)
{
    if (GroupSizes[1] == 0) return TDownFileTask::BuildRecord(record, maxLength, lastLine);
    // Stays true when StartLine refuses the line, so a failure also reads as the end of the
    // records.
    lastLine = true;
    if (Phase <= 1) return StartLine(record, lastLine);

    record += ItemKey;
    // Phases 2 to 5 cut Mixed92GroupB bytes each from the front of Pending; phase 6 takes whatever
    // is left.
    if (Phase < LastPhase) {
        record += Pending.Sub(0, Mixed92GroupB);
        Pending = Pending.Sub(Mixed92GroupB);
        ++Phase;
        lastLine = false;
        return true;
    }
    record += Pending;
    Pending.Clear();
    Phase = 1;
    lastLine = reader.NextLine();
    return true;
}

bool TDownMixTask::StartLine(TShortStr& record, bool& lastLine)
{
    // A kind line written by the upload cannot be sent back.
    std::string_view line = reader.Line().View();
    // A main line has its 14-character code here, so a comma in second place can only mean a kind
    // line.
    if (line.size() >= 2 && line[1] == ',') {
        RefuseLine(job, reader, ErrInputData, KindLineText);
        state = tsFailed;
        return false;
    }

    TShortStr code;
    if (!EncodeField(ftBcd, line.substr(0, CodeWidth), CodeBytes, CodeWidth, code)) return Refuse(line);
    line.remove_prefix(std::min(CodeColumn, line.size()));
    ItemKey = code;

    TShortStr first = code;
    if (!EncodeFields(line, Mixed92First, first)) return false;
    // The number is stored 6 higher than it stands in the line (16-bit).
    std::size_t at = CodeBytes + Mixed92NumberAt;
    if (first.Length() < at + 2) return Refuse(line);
    // Both bytes are joined before adding so that the carry reaches the high one: 00 FC is 252,
    // plus 6 gives 258, stored as 01 02. FFFA wraps to 0000.
    auto number = static_cast<std::uint16_t>((first.Byte(at) << 8 | first.Byte(at + 1)) + Mixed92NumberBias);
    first[at] = static_cast<char>(number >> 8);
    first[at + 1] = static_cast<char>(number & 0xFF);
    record += first;

    if (commandNumber == FirstRecordOnly) {
        Phase = 0;
        lastLine = reader.NextLine();
        return true;
    }
    Pending.Clear();
    // EncodeFields has already removed record 1's columns from line. Encoding the rest now lets a
    // bad field in records 2 to 6 refuse the item before its first record counts as built.
    if (!EncodeFields(line, Mixed92Rest, Pending)) return false;
    lastLine = false;
    Phase = 2;
    return true;
}

} // namespace vartoki

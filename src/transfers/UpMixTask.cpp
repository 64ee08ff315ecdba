/*
 * Builds the lines of the mixed files out of runs of records with equal keys. The base class hands
 * over each record through WriteRecord; TakeKey strips the key and moves the position on, and the
 * position decides how WriteCodes or WriteNumbers treats the rest. Key, position and half-built
 * line live in the object because an item may run over several data blocks, so records have to
 * arrive in order. Finish checks that the last item got its main line.
 */
#include <vartoki/transfers/UpMixTask.h>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/FieldCodec.h>
#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/formats/SubLayout.h>
#include <vartoki/jobstate/JobContext.h>

namespace vartoki {

namespace {

struct TKeyField {
    TFieldType Type;
    std::uint8_t Bytes;
    std::uint8_t Width;
};
constexpr TKeyField NumberKey{ftBcd, 3, 6};
constexpr TKeyField CodeKey{ftCode, 7, 14};

// Positions of the records up to the one that completes the main line.
constexpr std::int32_t Last92Position = 7;
// Each value lies one past the record that writes the main line, 6 for file 92 and 7 for file 76.
// The position stops here, which sends all further records of the item to the default branches.
constexpr std::int32_t Last76Position = 8;

// The high byte comes first: 12 34 gives 0x1234. Fewer than two bytes give 0.
std::uint16_t TypeCode(std::string_view groupB)
{
    if (groupB.size() < 2) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(groupB[0]) << 8 |
                                      static_cast<std::uint8_t>(groupB[1]));
}

} // namespace

TUpMixTask::TUpMixTask(TJobContext& job, TLink& link) : TUpFileTask(job, link) {}

bool TUpMixTask::Init(std::int32_t addr, TParam& params)
{
    // Starts as true so that a read without items passes the check in Finish. The whole item state
    // is reset before the base Init, so nothing of an earlier run is left.
    Complete = true;
    Position = 0;
    ItemKey.Clear();
    ItemLine.Clear();
    if (!TUpFileTask::Init(addr, params)) return false;
    // Group B without the key: records would come by number, and items cannot be told apart.
    if (GroupSizes[1] != 0 && Numbered) {
        job.Errors().SetError(ErrBadSelection, false);
        state = tsFailed;
        return false;
    }
    return true;
}

void TUpMixTask::Finish(bool ok)
{
    // The base makes the same check, but as ok is false by then it does not set the error a second
    // time.
    if (ok && state != tsLastReceived) {
        job.Errors().SetError(ErrUnexpectedEnd, true);
        ok = false;
    } else if (ok && !Complete) {
        job.Errors().SetError(ErrItemIncomplete, false);
        ok = false;
    }
    TUpFileTask::Finish(ok);
}

bool TUpMixTask::Fail(std::uint16_t code)
{
    job.Errors().SetError(code, false);
    state = tsFailed;
    return false;
}

// Moves bytes past what it decodes, so successive calls continue in the same record. A bad token
// lies in the program's own layout text and counts as internal; a bad field is blamed on the
// register's data.
bool TUpMixTask::DecodeFields(std::string_view& bytes, std::string_view subLayout, TShortStr& line)
{
    switch (DecodeSubLayout(bytes, subLayout, line)) {
    case TSubLayoutResult::Done:
        return true;
    case TSubLayoutResult::BadToken:
        return Fail(ErrInternal);
    case TSubLayoutResult::BadField:
        break;
    }
    return Fail(ErrRegisterData);
}

bool TUpMixTask::WriteItemLine()
{
    if (!writer.WriteLine(ItemLine)) {
        job.Errors().NoteDetail(writer.FailureLine());
        return Fail(ErrFileWrite);
    }
    return true;
}

bool TUpMixTask::WriteRecord(const TShortStr& record)
{
    // Stands before the group B test, so block digits are refused for the plain conversion too.
    if (BlockDigits > 0) return Fail(ErrNotSupported);
    // Without group B the records are converted as in every table file.
    if (GroupSizes[1] == 0) return TUpFileTask::WriteRecord(record);

    std::string_view groupB = record.View();
    if (!TakeKey(groupB)) return false;
    return fileNumber == MixedNumbersFile ? WriteNumbers(groupB) : WriteCodes(groupB);
}

// Takes the key off the record and moves the item position on.
bool TUpMixTask::TakeKey(std::string_view& groupB)
{
    const bool numbers = fileNumber == MixedNumbersFile;
    const TKeyField& key = numbers ? NumberKey : CodeKey;
    TShortStr keyText;
    if (groupB.size() < key.Bytes ||
        !DecodeField(key.Type, groupB.substr(0, key.Bytes), key.Bytes, key.Width, keyText))
        return Fail(ErrRegisterData);
    groupB.remove_prefix(key.Bytes);

    const std::int32_t last = numbers ? Last76Position : Last92Position;
    // The same key continues the item. For file 92 the positions run 1 to 6, WriteCodes then moves
    // 6 on to 7, and there it stays until the key changes.
    if (keyText == ItemKey) {
        if (Position < last) ++Position;
        return true;
    }
    // The item before still lacks records of its main line.
    if (Position >= 1 && Position < last) return Fail(ErrRegisterData);
    // An item of file 76 has to open with its first record type; otherwise the lines would be
    // built from the middle of an item.
    if (numbers && TypeCode(groupB) != Mixed76FirstType) return Fail(ErrRegisterData);
    ItemKey = keyText;
    Position = 1;
    Complete = false;
    return true;
}

bool TUpMixTask::WriteCodes(std::string_view groupB)
{
    switch (Position) {
    case 1: {
        ItemLine = ItemKey + ",";
        // The number is stored 6 higher than it is shown (16-bit).
        std::string first(groupB);
        // Works on a copy, since the record is only a view. A record too short to hold the number
        // is left unchanged for the decoder to judge.
        if (first.size() >= Mixed92NumberAt + 2) {
            // The subtraction runs over both bytes and wraps at 16 bits: 01 05 becomes 00 FF, and
            // 00 03 becomes FF FD.
            auto number = static_cast<std::uint16_t>((static_cast<std::uint8_t>(first[Mixed92NumberAt]) << 8 |
                                                      static_cast<std::uint8_t>(first[Mixed92NumberAt + 1])) -
                                                     Mixed92NumberBias);
            first[Mixed92NumberAt] = static_cast<char>(number >> 8);
            first[Mixed92NumberAt + 1] = static_cast<char>(number & 0xFF);
        }
        std::string_view bytes = first;
        return DecodeFields(bytes, Mixed92First, ItemLine);
    }
    case 2:
    case 3:
    case 4:
        return DecodeFields(groupB, Mixed92Text, ItemLine);
    case 5:
        return DecodeFields(groupB, Mixed92Totals, ItemLine);
    case 6:
        // The sixth record adds no columns; its arrival triggers the main line. Moving the
        // position on at once lets either a further line or a new key follow.
        if (!WriteItemLine()) return false;
        Position = Last92Position;
        Complete = true;
        return true;
    default: {
        std::string_view kind = Mixed92KindLayout(groupB.empty() ? 0 : static_cast<std::uint8_t>(groupB[0]));
        // The first character of the kind's layout is itself the first column; the rest describes
        // the fields.
        ItemLine = TShortStr(kind.substr(0, 1)) + ",";
        if (!DecodeFields(groupB, kind.substr(1), ItemLine)) return false;
        return WriteItemLine();
    }
    }
}

bool TUpMixTask::WriteNumbers(std::string_view groupB)
{
    switch (Position) {
    case 1:
        ItemLine = ItemKey + ",";
        return DecodeFields(groupB, Mixed76First, ItemLine);
    case 2:
    case 3:
    case 4:
    case 5: {
        // The text is thrown away, but decoding still refuses a record whose fields are bad.
        TShortStr nothing;
        return DecodeFields(groupB, Mixed76Skipped, nothing);
    }
    case 6:
        return DecodeFields(groupB, Mixed76Sixth, ItemLine);
    case 7:
        if (!WriteItemLine()) return false;
        Position = Last76Position;
        Complete = true;
        return true;
    default: {
        ItemLine.Clear();
        // Read before the prefix is decoded, because DecodeFields moves groupB past these bytes.
        std::uint16_t type = TypeCode(groupB);
        if (!DecodeFields(groupB, Mixed76TypePrefix, ItemLine)) return false;
        if (!DecodeFields(groupB, Mixed76TypeLayout(type), ItemLine)) return false;
        return WriteItemLine();
    }
    }
}

} // namespace vartoki

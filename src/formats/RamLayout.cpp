/*
 * Turns a counted RAM layout into a compact byte table and walks it record by record, then field
 * by field. Compile must succeed first; SelectRecord or NextRecord then copies the descriptor list
 * of the record's group into fields, and NextField consumes that copy, so the table stays intact
 * and a record can be selected again. Until a record is selected there are no fields to take.
 */
#include <vartoki/formats/RamLayout.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/formats/RecordLayout.h>

namespace vartoki {

namespace {

constexpr std::size_t MinGroupText = 8; // "01(1H02)"
constexpr std::size_t TokenLength = 4;
constexpr std::size_t GroupEntryHead = 3; // count, record size, list length

} // namespace

void TRamLayout::Clear()
{
    fields.Clear();
    groups.Clear();
    groupIndex.Clear();
    recordCount = 0;
    current = 0;
    recordSize = 0;
    totalSize = 0;
    recordOffset = 0;
}

bool TRamLayout::Compile(std::string_view layout)
{
    Clear();
    if (layout.empty()) return false;
    auto fail = [this] {
        Clear();
        return false;
    };
    std::string_view text = layout;
    while (!text.empty()) {
        if (text.size() < MinGroupText) return fail();
        std::int32_t count = DecStrToInt(TShortStr(text.substr(0, 2)));
        if (count == 0 || text[2] != '(') return fail();
        text.remove_prefix(3);

        TShortStr list;
        std::uint32_t size = 0;
        do {
            std::uint8_t repeat = 0;
            TFieldType type = ftHex;
            std::uint8_t width = 0;
            std::uint8_t byteSize = 0;
            if (!ParseFieldToken(text.substr(0, TokenLength), repeat, type, width, byteSize) ||
                type == ftSkip || byteSize == 0 || repeat == 0) {
                return fail();
            }
            list += static_cast<char>(repeat);
            list += static_cast<char>(type);
            list += static_cast<char>(byteSize);
            list += static_cast<char>(width);
            // Summed in 32 bits so that the limit check below sees the real size before it is cut
            // to a byte.
            size += static_cast<std::uint32_t>(byteSize) * repeat;
            text.remove_prefix(TokenLength);
        } while (text.size() >= TokenLength + 1 && text[0] != ')');
        if (text.empty() || text[0] != ')') return fail();
        text.remove_prefix(1);

        // A record size is kept in a byte and the group table in a short
        // string: what does not fit would shift every offset after it.
        if (size > 0xFF || list.Length() > TShortStr::MaxLength - GroupEntryHead ||
            groups.Length() + GroupEntryHead + list.Length() > TShortStr::MaxLength) {
            return fail();
        }
        // For 15(1B08)01(4H02) the first entry takes 3 + 4 bytes, so the index holds 1 and 8.
        groupIndex += static_cast<char>(groups.Length() + 1);
        groups += static_cast<char>(count);
        groups += static_cast<char>(size);
        groups += static_cast<char>(list.Length());
        groups += list;
        recordCount = static_cast<std::uint16_t>(recordCount + count);
        totalSize += size * static_cast<std::uint32_t>(count);
    }
    return true;
}

bool TRamLayout::SelectRecord(std::uint16_t n)
{
    // A refused number leaves the current record and its fields as they were.
    if (n == 0 || n > recordCount) return false;
    std::uint32_t at = 0;
    std::uint32_t offset = 0;
    for (std::size_t g = 0; g < groupIndex.Length(); ++g) {
        std::size_t entry = groupIndex.Byte(g) - 1u;
        std::uint8_t count = groups.Byte(entry);
        std::uint8_t size = groups.Byte(entry + 1);
        std::uint8_t listLength = groups.Byte(entry + 2);
        recordSize = size;
        at += count;
        offset += static_cast<std::uint32_t>(count) * size;
        if (at >= n) {
            // Here at and offset stand at the end of the group, so the start is found by counting
            // back. In 15(1B08)01(4H02) record 16 gives at 16 and offset 15 + 4 = 19, so it starts
            // at 19 - 1 * 4 = 15.
            recordOffset = offset - (at - n + 1) * size;
            fields = groups.Sub(entry + GroupEntryHead, listLength);
            current = n;
            return true;
        }
    }
    return false;
}

std::uint16_t TRamLayout::NextRecord()
{
    std::uint16_t next = static_cast<std::uint16_t>(current + 1);
    // After the last record current stays where it is, so a further call returns 0 again.
    if (!SelectRecord(next)) return 0;
    return next;
}

bool TRamLayout::NextField(TFieldType& type, std::uint8_t& byteSize, std::uint8_t& textWidth)
{
    if (AtEnd()) return false;
    type = static_cast<TFieldType>(fields.Byte(1));
    byteSize = fields.Byte(2);
    textWidth = fields.Byte(3);
    // The repeat count of the front descriptor counts down in place; at 0 the descriptor is
    // removed and the next one moves to the front.
    std::uint8_t left = static_cast<std::uint8_t>(fields.Byte(0) - 1);
    if (left == 0)
        fields = fields.Sub(sizeof(TFieldDesc));
    else
        fields[0] = static_cast<char>(left);
    return true;
}

} // namespace vartoki

#pragma once
// The compiled layout of a RAM area (files C0 and up): counted groups such as
// 32(1H64) or 15(1B08)01(4H02), two decimal digits of record count, "(",
// field tokens, ")". Records are numbered from 1 across the groups and lie
// back to back in the area's image in that order.

#include <cstdint>
#include <string_view>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/FieldType.h>

namespace vartoki {

class TRamLayout {
  public:
    // False for an empty layout, a malformed group, an invalid token, a
    // token of type "*", a repeat count or byte size of 0, a record of more
    // than 255 bytes or a group table beyond 255 bytes; the layout is then empty.
    bool Compile(std::string_view layout);

    // Record n becomes current; false for 0 and beyond the record count.
    bool SelectRecord(std::uint16_t n);
    void Rewind() { current = 0; }
    // Selects the record after the current one: its number, 0 when there is none.
    std::uint16_t NextRecord();
    bool HasMore() const { return current < recordCount; }

    // The next field of the current record; false at its end.
    bool NextField(TFieldType& type, std::uint8_t& byteSize, std::uint8_t& textWidth);
    bool AtEnd() const { return fields.Length() < sizeof(TFieldDesc); }

    std::uint16_t RecordCount() const { return recordCount; }
    std::uint16_t Current() const { return current; }
    std::uint8_t RecordSize() const { return recordSize; }
    std::uint32_t RecordOffset() const { return recordOffset; }
    // Sum over the groups of count x record size; not limited to 16 bits, so
    // an oversized layout is never mistaken for a small area.
    std::uint32_t TotalSize() const { return totalSize; }

  private:
    void Clear();

    TShortStr fields;     // descriptors of the current record not yet taken
    TShortStr groups;     // per group: count, record size, list length, descriptors
    TShortStr groupIndex; // per group: 1-based position of its entry in groups
    std::uint16_t recordCount = 0;
    std::uint16_t current = 0;
    std::uint8_t recordSize = 0;
    std::uint32_t totalSize = 0;
    std::uint32_t recordOffset = 0;
};

} // namespace vartoki

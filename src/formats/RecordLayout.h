#pragma once
// Layout strings of the register's files and their compiled form.
//
// A table layout is an optional block-digit count "0".."3" followed by letter
// groups such as A(1U02)B(2U025H02); each field token is four characters:
// repeat count (hex digit), type letter, two decimal digits. RAM layouts
// (files C0 and up) are counted groups such as 32(1H64) read by their users.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vartoki/base/ShortStr.h>
#include <vartoki/formats/FieldType.h>
#include <vartoki/formats/GroupSizes.h>

namespace vartoki {

// First file number of the RAM areas.
constexpr std::uint8_t FirstRamFile = 0xC0;

struct TLayoutEntry {
    std::uint8_t FileNumber;
    const char* Layout; // as stored, "@" not yet replaced
};

// Every file the module knows, in ascending file number.
std::span<const TLayoutEntry> LayoutCatalogue();
// The stored entry of a file, empty when the file has none.
std::string_view CatalogueLayout(std::uint8_t fileNumber);

// The layout of a file with its name group "@" replaced by E(1A08) when
// eightSwitch (/8) is given, else E(1A12) when twoSwitch (/2) is given, else
// E(1A16). Empty for a file without an entry. ramLengthSwapped is set on
// every call: true for the RAM files (C0 and up).
TShortStr LookupLayout(std::uint8_t fileNumber, bool eightSwitch, bool twoSwitch, bool& ramLengthSwapped);

// Parses one field token (its first four characters). The count is read by
// HexStrToInt, the number by DecStrToInt; a count of 0 is left to the caller.
// False for an invalid token. For ftSkip the byte size is left untouched.
bool ParseFieldToken(std::string_view token, std::uint8_t& repeatCount, TFieldType& type,
                     std::uint8_t& textWidth, std::uint8_t& byteSize);

// The group letters of a table layout in their order ("ABCDEGIJ"), the name
// group "@" as E: the selection of every group.
std::string LayoutGroupLetters(std::string_view layout);

// "A".."Z" give 0..25, "a".."z" 27..52, every other character 255.
std::uint8_t GroupIndex(char letter);
// Inverse of GroupIndex; 0..26 give code 65 + index, 27 and up code 70 + index.
char GroupLetter(std::uint8_t index);

class TRecordLayout {
  public:
    // Compiled fields hold at most as many descriptors as a short string does.
    static constexpr std::size_t MaxFields = TShortStr::MaxLength / sizeof(TFieldDesc);

    // Compiles the host's selection (/A) against the catalogue layout. Groups
    // must ascend; a group written with its own fields, such as B(1U021P09),
    // replaces the catalogue's. A leading digit of the selection overrides the
    // catalogue's block digits. False for any invalid selection, token or
    // size; the layout is then empty and every group size 0.
    bool Compile(std::string_view selection, std::string_view catalogueLayout, std::uint8_t& blockDigits,
                 TGroupSizes& groupSizes);

    // Starts the iteration over the compiled fields.
    void Rewind();
    // The next field; a descriptor with repeat count n is returned n times.
    bool NextField(TFieldType& type, std::uint8_t& byteSize, std::uint8_t& textWidth);
    bool AtEnd() const { return cursor >= fieldCount; }

    // Sum of the group sizes of the compiled selection.
    std::uint8_t RecordSize() const { return recordSize; }
    // The compiled descriptors in record order.
    std::span<const TFieldDesc> Fields() const { return {fields.data(), fieldCount}; }

  private:
    void Reset();

    std::array<TFieldDesc, MaxFields> fields{};
    std::uint8_t fieldCount = 0;
    std::uint8_t recordSize = 0;
    std::uint8_t cursor = 0;    // descriptor being iterated
    std::uint8_t remaining = 0; // fields left in it
};

} // namespace vartoki

#pragma once
// The register's table files: every table file of the catalogue with the
// register's full layout (the name group E as 16, 12 or 8 characters), its
// records kept as the register's bytes.
//
// Records of a file are grouped by block number (files without block numbers
// use block 1 only). Within a block they are kept in ascending order of their
// group A bytes when the file has a group A (its key), otherwise by record
// number. Record number n is the n-th record of its block.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vartoki/formats/FieldType.h>
#include <vartoki/formats/GroupSizes.h>

namespace vartoki {

// Records a file holds unless the "capacity" option says otherwise.
constexpr std::size_t SimDefaultCapacity = 100000;
// Record bytes in one data block of the ER-A457P.
constexpr std::size_t SimBlockSize = 112;

struct TSimField {
    std::uint16_t Offset = 0;
    std::uint8_t Size = 0;
    std::uint8_t Width = 0; // text width of the field's column
    TFieldType Type = ftHex;
};

class TSimTable {
  public:
    // layout: a table layout with the name group already resolved.
    TSimTable(std::uint8_t fileNumber, std::string layout);

    std::uint8_t FileNumber() const { return fileNumber; }
    const std::string& Layout() const { return layout; }
    bool Valid() const { return recordLength != 0; }
    std::uint8_t BlockDigits() const { return blockDigits; }
    // Highest block number the file accepts: 1 without block numbers.
    std::uint8_t MaxBlock() const;
    const TGroupSizes& Sizes() const { return sizes; }
    std::uint16_t Offset(std::size_t group) const { return offsets[group]; }
    std::uint16_t RecordLength() const { return recordLength; }
    bool Keyed() const { return sizes[0] != 0; }
    const std::vector<TSimField>& Fields() const { return fields; }

    // A record with every field empty: blanks in text fields, zero bytes elsewhere.
    const std::string& EmptyRecord() const { return emptyRecord; }
    // Sets the groups named by which (true entries) of a record to their empty value.
    void ClearGroups(char* record, const std::vector<bool>& which) const;

    std::size_t Count(std::uint8_t block) const;
    std::size_t TotalCount() const;
    // Block numbers that hold records, ascending.
    std::vector<std::uint8_t> Blocks() const;
    // The record at a 0-based index of its block.
    std::string_view Record(std::uint8_t block, std::size_t index) const;
    char* MutableRecord(std::uint8_t block, std::size_t index);
    // Index of the first record whose key is not below key; found: the keys are equal.
    std::size_t FindKey(std::uint8_t block, std::string_view key, bool& found) const;
    // A record shorter than the layout is completed with empty fields, a longer one cut.
    void Insert(std::uint8_t block, std::size_t index, std::string_view record);
    void Append(std::uint8_t block, std::string_view record);
    void Clear() { blocks.clear(); }

    // Field C of the headers the register sends: the last one it was sent.
    std::uint16_t HeaderCount = 5;

  private:
    std::string Fit(std::string_view record) const;

    std::uint8_t fileNumber;
    std::string layout;
    std::uint8_t blockDigits = 0;
    TGroupSizes sizes{};
    std::uint16_t offsets[GroupCount] = {};
    std::uint16_t recordLength = 0;
    std::vector<TSimField> fields;
    std::string emptyRecord;
    // Records of each block, back to back.
    std::map<std::uint8_t, std::string> blocks;
};

class TSimTables {
  public:
    // nameWidth: 16, 12 or 8 characters of the name group.
    explicit TSimTables(int nameWidth = 16);

    int NameWidth() const { return nameWidth; }
    // Changes the name group of every file that has one; names are cut or
    // padded with blanks, everything else stays.
    void SetNameWidth(int width);

    TSimTable* Find(std::uint8_t fileNumber);
    const TSimTable* Find(std::uint8_t fileNumber) const;
    std::map<std::uint8_t, TSimTable>& Files() { return files; }
    const std::map<std::uint8_t, TSimTable>& Files() const { return files; }
    // Empties every file.
    void Clear();

    // Records one file may hold.
    std::size_t Capacity = SimDefaultCapacity;
    // Synthetic mode: a read of any file answers SyntheticRecords records made
    // on the fly (SimSyntheticRecord), whatever is stored; a write is checked
    // and its records counted in Discarded, never stored.
    bool Synthetic = false;
    std::size_t SyntheticRecords = 0;
    std::uint64_t Discarded = 0;

  private:
    std::map<std::uint8_t, TSimTable> files;
    int nameWidth;
};

// The table layout of a catalogue file with its name group nameWidth wide; empty for RAM areas.
std::string SimTableLayout(std::uint8_t fileNumber, int nameWidth);
// Fills the files with the demonstration data a new register comes with;
// false when a value did not fit its field.
bool LoadDemoData(TSimTables& tables);

} // namespace vartoki

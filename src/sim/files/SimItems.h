#pragma once
// The register's item files 76 and 92: an item is a run of records with the
// same key (group A), kept in ascending key order like every keyed file.
//
// Writing: the records of one item that follow each other in a write replace
// the stored item's records at the same positions (the first record sent its
// first record, and so on); records beyond the stored ones are added, stored
// records beyond the ones sent stay. A command that sends the first record of
// every item only ("/10-02/") thus changes just that record. A key that is
// not stored adds an item of the records sent. Only the groups sent change;
// the others keep their bytes, or are empty in records added. Writes by
// record number (no group A) change the numbered record, as in every keyed
// file. Reading sends every record in its order, as in every table file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vartoki/formats/GroupSizes.h>

namespace vartoki {

class TSimTable;
class TSimTables;

// Files 76 and 92.
bool IsSimItemFile(std::uint8_t fileNumber);

// The records of one write to an item file, one at a time.
class TSimItemWriter {
  public:
    // sizes: the group sizes of the write's header; group A must be among them.
    TSimItemWriter(TSimTable& table, const TGroupSizes& sizes);

    // One record of the groups sent, in their order; false when the file is full.
    bool Store(std::string_view sent, std::size_t capacity);

  private:
    // The stored item with this key: its first record and its number of records.
    void Find(std::string_view key);
    // Copies the groups sent into a stored record.
    void Merge(char* stored, std::string_view sent) const;

    TSimTable& table;
    TGroupSizes sizes;
    std::size_t keyLength;
    std::string current;      // key of the item being written, empty before the first
    std::size_t first = 0;    // index of its first stored record
    std::size_t stored = 0;   // its records stored now
    std::size_t position = 0; // records of it written so far
};

// The demonstration items: articles of file 92 with records of every kind, and
// items of file 76 with records of every type; false when a value did not fit.
bool LoadItemDemoData(TSimTables& tables);

} // namespace vartoki

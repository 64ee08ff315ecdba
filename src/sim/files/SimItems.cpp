/*
 * Stores sent records in tables where one key owns a run of adjacent records. Store finds the run
 * when the key changes, overwrites it from its start and inserts once it is used up. An item's
 * records must therefore come in succession: returning to a key later starts at its first record
 * again.
 */
#include <vartoki/sim/files/SimItems.h>

#include <algorithm>

#include <vartoki/formats/MixedLayouts.h>
#include <vartoki/sim/files/SimTables.h>

namespace vartoki {

namespace {

// Item files have no block numbers.
constexpr std::uint8_t Block = 1;

} // namespace

bool IsSimItemFile(std::uint8_t fileNumber)
{
    return fileNumber == MixedCodesFile || fileNumber == MixedNumbersFile;
}

TSimItemWriter::TSimItemWriter(TSimTable& table, const TGroupSizes& sizes)
    : table(table), sizes(sizes), keyLength(table.Sizes()[0])
{
}

void TSimItemWriter::Find(std::string_view key)
{
    bool found = false;
    first = table.FindKey(Block, key, found);
    stored = 0;
    while (found && first + stored < table.Count(Block) &&
           table.Record(Block, first + stored).substr(0, keyLength) == key)
        ++stored;
}

// sent holds the groups of nonzero size without gaps. With sizes 7, 0, 4, bytes 0 to 6 go to group
// 0 and 7 to 10 to group 2, each at the table's own offset.
void TSimItemWriter::Merge(char* record, std::string_view sent) const
{
    std::size_t at = 0;
    for (std::size_t g = 0; g < GroupCount && at < sent.size(); ++g) {
        if (sizes[g] == 0) continue;
        std::copy_n(sent.data() + at, std::min<std::size_t>(sizes[g], sent.size() - at),
                    record + table.Offset(g));
        at += sizes[g];
    }
}

bool TSimItemWriter::Store(std::string_view sent, std::size_t capacity)
{
    std::string record = table.EmptyRecord();
    Merge(record.data(), sent);
    std::string key = record.substr(0, keyLength);
    if (current.empty() || key != current) {
        Find(key);
        current = key;
        position = 0;
    }
    if (position < stored) {
        // Merges sent, not record, so groups that weren't sent keep their stored bytes.
        Merge(table.MutableRecord(Block, first + position), sent);
    } else {
        // Only an insert needs room; overwriting still works in a full table.
        if (table.TotalCount() >= capacity) return false;
        table.Insert(Block, first + position, record);
        ++stored;
    }
    ++position;
    return true;
}

} // namespace vartoki

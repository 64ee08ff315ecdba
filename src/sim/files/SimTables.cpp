/*
 * Keeps the register's files in memory as fixed-length records, back to back in one string per
 * block. The constructor turns a layout into group offsets, field positions and an empty record,
 * and the other methods find a record by multiplying its index by the record length. Insert and
 * Append therefore pass records through Fit, which makes them exactly that long. Keeping key order
 * is up to the caller: FindKey gives the index that Insert needs. TSimTables owns one table per
 * file number and rebuilds tables when the name width changes.
 */
#include <vartoki/sim/files/SimTables.h>

#include <algorithm>
#include <cstring>

#include <vartoki/formats/RecordLayout.h>

namespace vartoki {

namespace {

} // namespace

std::string SimTableLayout(std::uint8_t fileNumber, int nameWidth)
{
    if (fileNumber >= FirstRamFile) return std::string();
    bool ramLengthSwapped = false;
    return LookupLayout(fileNumber, nameWidth == 8, nameWidth == 12, ramLengthSwapped).Str();
}

TSimTable::TSimTable(std::uint8_t number, std::string text) : fileNumber(number), layout(std::move(text))
{
    TRecordLayout compiled;
    if (!compiled.Compile(LayoutGroupLetters(layout), layout, blockDigits, sizes)) {
        // With no sizes and a record length of 0, Valid() is false and TSimTables leaves the table
        // out.
        sizes = {};
        return;
    }
    std::uint16_t offset = 0;
    // Groups lie back to back in index order: sizes 2, 0 and 4 give offsets 0, 2 and 2, and 6
    // bytes so far.
    for (std::size_t g = 0; g < GroupCount; ++g) {
        offsets[g] = offset;
        offset = static_cast<std::uint16_t>(offset + sizes[g]);
    }
    recordLength = offset;
    // The second pass starts again at 0 and gives each repeat of a field its own entry and offset.
    offset = 0;
    for (const TFieldDesc& desc : compiled.Fields()) {
        for (int i = 0; i < desc.RepeatCount; ++i) {
            fields.push_back({offset, desc.ByteSize, desc.TextWidth, desc.Type});
            offset = static_cast<std::uint16_t>(offset + desc.ByteSize);
        }
    }
    emptyRecord.assign(recordLength, '\0');
    for (const TSimField& field : fields) {
        if (field.Type == ftText) std::memset(emptyRecord.data() + field.Offset, ' ', field.Size);
    }
}

std::uint8_t TSimTable::MaxBlock() const
{
    switch (blockDigits) {
    case 0:
        return 1;
    case 1:
        return 9;
    case 2:
        return 99;
    // Block numbers are one byte, so more digits cannot reach beyond 255.
    default:
        return 255;
    }
}

void TSimTable::ClearGroups(char* record, const std::vector<bool>& which) const
{
    for (std::size_t g = 0; g < GroupCount && g < which.size(); ++g) {
        if (which[g] && sizes[g] != 0)
            std::memcpy(record + offsets[g], emptyRecord.data() + offsets[g], sizes[g]);
    }
}

std::size_t TSimTable::Count(std::uint8_t block) const
{
    auto found = blocks.find(block);
    return found == blocks.end() || recordLength == 0 ? 0 : found->second.size() / recordLength;
}

std::size_t TSimTable::TotalCount() const
{
    // Adding bytes before dividing is exact because each block holds whole records.
    std::size_t total = 0;
    for (const auto& entry : blocks)
        total += entry.second.size();
    return recordLength == 0 ? 0 : total / recordLength;
}

std::vector<std::uint8_t> TSimTable::Blocks() const
{
    std::vector<std::uint8_t> numbers;
    for (const auto& [number, records] : blocks) {
        if (!records.empty()) numbers.push_back(number);
    }
    return numbers;
}

std::string_view TSimTable::Record(std::uint8_t block, std::size_t index) const
{
    return std::string_view(blocks.at(block)).substr(index * recordLength, recordLength);
}

// The index is not checked, and a block without an entry throws. The pointer is good only until
// the block's string changes, so fetch it after Insert or Append. Changing key bytes through it
// can break the order FindKey relies on.
char* TSimTable::MutableRecord(std::uint8_t block, std::size_t index)
{
    return blocks.at(block).data() + index * recordLength;
}

// Binary search for the first key not below the one given. With keys 2, 4 and 6, key 4 gives index
// 1 and found; key 5 gives index 2 and not found, which is where inserting it keeps the order. A
// shorter key is compared as a prefix.
std::size_t TSimTable::FindKey(std::uint8_t block, std::string_view key, bool& found) const
{
    found = false;
    std::size_t low = 0;
    std::size_t high = Count(block);
    if (high == 0) return 0;
    const std::string& records = blocks.at(block);
    std::size_t keyLength = std::min<std::size_t>(key.size(), sizes[0]);
    // Appending in ascending order is the common case.
    if (std::string_view(records).substr((high - 1) * recordLength, keyLength) < key.substr(0, keyLength)) {
        return high;
    }
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (std::string_view(records).substr(mid * recordLength, keyLength) < key.substr(0, keyLength))
            low = mid + 1;
        else
            high = mid;
    }
    found = low < Count(block) &&
            std::string_view(records).substr(low * recordLength, keyLength) == key.substr(0, keyLength);
    return low;
}

std::string TSimTable::Fit(std::string_view record) const
{
    std::string fitted(record.substr(0, recordLength));
    // The tail comes from the same position of the empty record, so missing text fields become
    // blanks rather than zeros.
    if (fitted.size() < recordLength) fitted += emptyRecord.substr(fitted.size());
    return fitted;
}

void TSimTable::Insert(std::uint8_t block, std::size_t index, std::string_view record)
{
    std::string& records = blocks[block];
    // An index past the end appends instead of throwing.
    records.insert(std::min(index * recordLength, records.size()), Fit(record));
}

void TSimTable::Append(std::uint8_t block, std::string_view record)
{
    blocks[block].append(Fit(record));
}

TSimTables::TSimTables(int width) : nameWidth(width == 8 || width == 12 ? width : 16)
{
    for (const TLayoutEntry& entry : LayoutCatalogue()) {
        if (entry.FileNumber >= FirstRamFile) continue;
        TSimTable table(entry.FileNumber, SimTableLayout(entry.FileNumber, nameWidth));
        if (table.Valid()) files.emplace(entry.FileNumber, std::move(table));
    }
}

void TSimTables::SetNameWidth(int width)
{
    if (width != 8 && width != 12) width = 16;
    if (width == nameWidth) return;
    nameWidth = width;
    for (auto& [number, table] : files) {
        std::string layout = SimTableLayout(number, width);
        if (layout == table.Layout()) continue;
        TSimTable resized(number, layout);
        // If the new layout does not compile, the file keeps its old table and records.
        if (!resized.Valid()) continue;
        resized.HeaderCount = table.HeaderCount;
        for (std::uint8_t block : table.Blocks()) {
            for (std::size_t i = 0; i < table.Count(block); ++i) {
                std::string_view old = table.Record(block, i);
                std::string record = resized.EmptyRecord();
                // Copied group by group because a new name width shifts the groups behind it. From
                // 16 to 12 the last four characters are lost; from 12 to 16 the added four keep
                // their empty value.
                for (std::size_t g = 0; g < GroupCount; ++g) {
                    std::size_t n = std::min(table.Sizes()[g], resized.Sizes()[g]);
                    std::memcpy(record.data() + resized.Offset(g), old.data() + table.Offset(g), n);
                }
                resized.Append(block, record);
            }
        }
        // Replaces the whole table, so HeaderCount had to be carried over first. Pointers from
        // Find stay valid, those into records do not.
        table = std::move(resized);
    }
}

TSimTable* TSimTables::Find(std::uint8_t fileNumber)
{
    auto found = files.find(fileNumber);
    return found == files.end() ? nullptr : &found->second;
}

const TSimTable* TSimTables::Find(std::uint8_t fileNumber) const
{
    auto found = files.find(fileNumber);
    return found == files.end() ? nullptr : &found->second;
}

// Drops the records only; layouts and each HeaderCount remain.
void TSimTables::Clear()
{
    for (auto& entry : files)
        entry.second.Clear();
}

} // namespace vartoki

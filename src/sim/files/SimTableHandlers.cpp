// Table files: the write command "/10-MM/" followed by "/HDR1/" headers and
// data blocks, and the read command "/20-MM/TT/CC/RANGE/MASK/ZMASK/" answered
// with a header and the data blocks of every block group asked for.
//
// Read command fields: CC, when not empty or 00, is the one block group to
// read (files with block numbers; ignored by the others); RANGE lists record
// numbers of each group ("5", "1-10", "20-", "-3", comma separated); MASK
// names the groups B..v to send besides the key group A (all groups when the
// field is missing); ZMASK names groups that are emptied once the whole
// answer was acknowledged (reading with reset). The key group A always
// travels for files that have one; the other files send numbered records.
// The item files 76 and 92 keep runs of records with the same key; their
// writes follow the rules of sim/files/SimItems.h.
//
// Refusals (EOT, and the status word of the next status read): 0x0101 a
// malformed command, 0x0600 malformed read fields, 0x0613 a bad range, 0x0110
// a file the register does not have, 0x0104 a header whose group sizes differ
// from the register's layout, 0x0105 a data block of the wrong length, 0x0106
// a data block before any header, 0x0403 a block number the file does not
// have, 0x0404 a record number beyond a keyed file, 0x0405 a full file.
//
// Options: "names=16|12|8" the width of the name group E; "capacity=N" the
// records one file may hold (100000); "empty" a new register without its
// demonstration data; "synthetic=N" reads of any file answer N records made on
// the fly and writes are checked and counted, never stored.

#include <algorithm>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/sim/commands/SimHandler.h>
#include <vartoki/sim/files/SimHeader.h>
#include <vartoki/sim/files/SimItems.h>
#include <vartoki/sim/files/SimSynthetic.h>
#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/state/SimOptions.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

constexpr std::size_t MaskDigits = 12;

// A 12-digit mask: position p (1..48) of its 48 bits stands for group index p.
std::vector<bool> MaskGroups(std::string_view mask)
{
    std::vector<bool> groups(GroupCount, false);
    for (std::size_t p = 1; p < GroupCount; ++p) {
        unsigned digit = SimHexValue(mask.substr((p - 1) / 4, 1));
        groups[p] = (digit >> (3 - (p - 1) % 4)) & 1u;
    }
    return groups;
}

// Split("a/b//", '/') gives a, b, "" and "".
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// Record number ranges; empty: every record.
class TRange {
  public:
    bool Parse(std::string_view text)
    {
        for (std::string_view item : Split(text, ',')) {
            if (item.empty()) continue;
            std::size_t minus = item.find('-');
            std::uint64_t low = 1;
            std::uint64_t high = UINT64_MAX;
            if (minus == std::string_view::npos) {
                if (!Number(item, low)) return false;
                high = low;
            } else {
                if (minus > 0 && !Number(item.substr(0, minus), low)) return false;
                if (minus + 1 < item.size() && !Number(item.substr(minus + 1), high)) return false;
                if (low > high) return false;
            }
            spans.emplace_back(low, high);
        }
        return true;
    }
    bool Contains(std::uint64_t number) const
    {
        if (spans.empty()) return true;
        return std::any_of(spans.begin(), spans.end(),
                           [number](const auto& s) { return number >= s.first && number <= s.second; });
    }

  private:
    static bool Number(std::string_view text, std::uint64_t& value)
    {
        if (text.empty() || text.size() > 9) return false;
        value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return true;
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
};

class TTableWrite final : public ISimSession {
  public:
    explicit TTableWrite(TSimTables& tables) : tables(tables) {}

    TSimVerdict Take(std::string_view text) override
    {
        if (text.substr(0, 6) == "/HDR1/") return TakeHeader(text);
        if (table == nullptr) return SimRefused(StUnknownPacket);
        return TakeData(text);
    }

  private:
    TSimVerdict TakeHeader(std::string_view text)
    {
        TSimHeader h;
        table = nullptr;
        if (!SimParseHeader(text, h)) return SimRefused(StHeaderSize);
        if (h.Ram != 0 || h.File == 0) return SimRefused(StFileNumber);
        TSimTable* found = tables.Find(h.File);
        if (found == nullptr) return SimRefused(StFileNumber);
        std::uint16_t length = 0;
        for (std::size_t g = 0; g < GroupCount; ++g) {
            if (h.Sizes[g] != 0 && h.Sizes[g] != found->Sizes()[g]) return SimRefused(StHeaderSize);
            length = static_cast<std::uint16_t>(length + h.Sizes[g]);
        }
        if (length == 0) return SimRefused(StHeaderSize);
        if (h.Block < 1 || h.Block > found->MaxBlock()) return SimRefused(StNoBlock);
        table = found;
        sizes = h.Sizes;
        block = h.Block;
        recordLength = length;
        table->HeaderCount = h.Count;
        items.reset();
        if (IsSimItemFile(h.File) && sizes[0] != 0) items = std::make_unique<TSimItemWriter>(*table, sizes);
        return {};
    }

    TSimVerdict TakeData(std::string_view text)
    {
        if (text.size() < 8 || !SimIsHex(text)) return SimRefused(StUnknownPacket);
        unsigned number = SimHexValue(text.substr(0, 4));
        unsigned count = SimHexValue(text.substr(4, 2));
        if (text.size() != 8 + 2u * recordLength * count) return SimRefused(StDataSize);
        if (tables.Synthetic) {
            if (sizes[0] == 0 && number == 0 && count != 0) return SimRefused(StNoRecord);
            tables.Discarded += count;
            return {};
        }
        std::string records;
        SimHexBytes(text.substr(8), records);
        for (unsigned i = 0; i < count; ++i) {
            std::string_view record = std::string_view(records).substr(i * recordLength, recordLength);
            std::uint16_t status = items           ? (items->Store(record, tables.Capacity) ? 0 : StFileFull)
                                   : sizes[0] != 0 ? StoreByKey(record)
                                                   : StoreByNumber(number + i, record);
            if (status != 0) return SimRefused(status);
        }
        return {};
    }

    // Copies the groups that were sent into a stored record.
    void Merge(char* stored, std::string_view record) const
    {
        std::size_t at = 0;
        for (std::size_t g = 0; g < GroupCount; ++g) {
            if (sizes[g] == 0) continue;
            std::copy_n(record.data() + at, sizes[g], stored + table->Offset(g));
            at += sizes[g];
        }
    }

    std::uint16_t StoreByKey(std::string_view record)
    {
        bool found = false;
        std::size_t index = table->FindKey(block, record.substr(0, sizes[0]), found);
        if (!found) {
            if (table->TotalCount() >= tables.Capacity) return StFileFull;
            table->Insert(block, index, table->EmptyRecord());
        }
        Merge(table->MutableRecord(block, index), record);
        return 0;
    }

    std::uint16_t StoreByNumber(unsigned number, std::string_view record)
    {
        if (number == 0) return StNoRecord;
        std::size_t count = table->Count(block);
        if (number > count) {
            // A keyed file creates records by key only; the others grow to the number.
            if (table->Keyed()) return StNoRecord;
            if (table->TotalCount() + (number - count) > tables.Capacity) return StFileFull;
            for (std::size_t i = count; i < number; ++i)
                table->Append(block, table->EmptyRecord());
        }
        Merge(table->MutableRecord(block, number - 1), record);
        return 0;
    }

    TSimTables& tables;
    TSimTable* table = nullptr;
    std::unique_ptr<TSimItemWriter> items; // a keyed write to an item file
    TGroupSizes sizes{};
    std::uint8_t block = 1;
    std::uint16_t recordLength = 0;
};

// The answer is made message by message as the PC acknowledges them, from
// the stored records or, in synthetic mode, from records made on the fly.
class TTableRead final : public ISimSession {
  public:
    TTableRead(TSimTable& table, const TSimTables& tables, std::vector<bool> send, std::vector<bool> reset,
               std::uint8_t onlyBlock, TRange range)
        : table(table), synthetic(tables.Synthetic), syntheticRecords(tables.SyntheticRecords),
          send(std::move(send)), reset(std::move(reset)), onlyBlock(onlyBlock), range(std::move(range))
    {
        resetting =
            !synthetic && std::any_of(this->reset.begin(), this->reset.end(), [](bool b) { return b; });
    }

    TSimVerdict Take(std::string_view) override { return SimRefused(StUnknownPacket); }

    bool NextAnswer(std::string& text) override
    {
        if (!prepared) Prepare();
        if (blockAt >= blocks.size()) return false;
        std::uint8_t block = blocks[blockAt];
        if (headerDue) {
            header.Block = block;
            text = SimBuildHeader(header);
            headerDue = false;
            count = synthetic ? syntheticRecords : table.Count(block);
            index = NextChosen(0);
            return true;
        }
        // One data block: records that follow each other, at most perBlock.
        std::string data;
        unsigned first = 0;
        unsigned inBlock = 0;
        bool last = index >= count;
        while (index < count) {
            if (inBlock == 0) first = static_cast<unsigned>(index + 1);
            AppendRecord(block, index, data);
            ++inBlock;
            if (resetting) Remember(block, index);
            std::size_t next = NextChosen(index + 1);
            bool gap = next < count && numbered && next != index + 1;
            index = next;
            if (index >= count) {
                last = true;
                break;
            }
            if (gap || inBlock == perBlock) break;
        }
        text = SimHexText(numbered ? first : 0, 4) + SimHexText(inBlock, 2) + (last ? "01" : "00") + data;
        if (last) {
            ++blockAt;
            headerDue = true;
        }
        return true;
    }

    void Completed() override
    {
        for (const TSpan& span : sent) {
            for (std::size_t i = span.First; i <= span.Last && i < table.Count(span.Block); ++i) {
                table.ClearGroups(table.MutableRecord(span.Block, i), reset);
            }
        }
    }

  private:
    // Consecutive records of a block that were sent, to empty their groups afterwards.
    struct TSpan {
        std::uint8_t Block;
        std::size_t First;
        std::size_t Last;
    };

    void Prepare()
    {
        prepared = true;
        blocks = synthetic ? std::vector<std::uint8_t>{} : table.Blocks();
        std::uint8_t highest = blocks.empty() ? 1 : blocks.back();
        if (onlyBlock != 0)
            blocks = {onlyBlock};
        else if (blocks.empty())
            blocks = {1};

        header.File = table.FileNumber();
        header.Count = table.HeaderCount;
        header.Blocks = std::max(highest, onlyBlock);
        std::uint16_t length = 0;
        for (std::size_t g = 0; g < GroupCount; ++g) {
            header.Sizes[g] = send[g] ? table.Sizes()[g] : 0;
            length = static_cast<std::uint16_t>(length + header.Sizes[g]);
        }
        perBlock = std::max<std::size_t>(1, SimBlockSize / std::max<std::uint16_t>(length, 1));
        numbered = header.Sizes[0] == 0;
    }

    std::size_t NextChosen(std::size_t from) const
    {
        while (from < count && !range.Contains(from + 1))
            ++from;
        return from;
    }

    void AppendRecord(std::uint8_t block, std::size_t i, std::string& data)
    {
        std::string_view record;
        if (synthetic) {
            SimSyntheticRecord(table, i + 1, made);
            record = made;
        } else {
            record = table.Record(block, i);
        }
        for (std::size_t g = 0; g < GroupCount; ++g) {
            if (header.Sizes[g] != 0) data += SimHex(record.substr(table.Offset(g), header.Sizes[g]));
        }
    }

    void Remember(std::uint8_t block, std::size_t i)
    {
        if (!sent.empty() && sent.back().Block == block && sent.back().Last + 1 == i) {
            sent.back().Last = i;
        } else {
            sent.push_back({block, i, i});
        }
    }

    TSimTable& table;
    bool synthetic;
    std::size_t syntheticRecords;
    std::vector<bool> send;
    std::vector<bool> reset;
    std::uint8_t onlyBlock;
    TRange range;
    bool resetting = false;

    bool prepared = false;
    TSimHeader header;
    std::size_t perBlock = 1;
    bool numbered = false;
    std::vector<std::uint8_t> blocks;
    std::size_t blockAt = 0;
    bool headerDue = true;
    std::size_t count = 0; // records of the block being sent
    std::size_t index = 0; // the next record of it to send
    std::string made;
    std::vector<TSpan> sent;
};

std::unique_ptr<ISimSession> StartWrite(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    std::string_view rest = command.substr(4);
    if (rest.size() != 3 || !SimIsHex(rest.substr(0, 2)) || rest[2] != '/' || !reg.Tables) {
        verdict = SimRefused(StCommand);
        return nullptr;
    }
    return std::make_unique<TTableWrite>(*reg.Tables);
}

std::unique_ptr<ISimSession> StartRead(TSimRegister& reg, std::string_view command, TSimVerdict& verdict)
{
    std::string_view rest = command.substr(4);
    if (rest.empty() || rest.back() != '/' || !reg.Tables) {
        verdict = SimRefused(StCommand);
        return nullptr;
    }
    std::vector<std::string_view> fields = Split(rest.substr(0, rest.size() - 1), '/');
    if (fields.size() < 2 || fields[0].size() != 2 || !SimIsHex(fields[0]) || fields[1].size() != 2 ||
        !SimIsHex(fields[1])) {
        verdict = SimRefused(StBadFormat);
        return nullptr;
    }
    TSimTable* table = reg.Tables->Find(static_cast<std::uint8_t>(SimHexValue(fields[1])));
    if (table == nullptr) {
        verdict = SimRefused(StFileNumber);
        return nullptr;
    }
    if (fields.size() < 4 || fields.size() > 6 ||
        (!fields[2].empty() && (fields[2].size() != 2 || !SimIsHex(fields[2])))) {
        verdict = SimRefused(StBadFormat);
        return nullptr;
    }
    for (std::size_t f = 4; f < fields.size(); ++f) {
        if (fields[f].size() != MaskDigits || !SimIsHex(fields[f])) {
            verdict = SimRefused(StBadFormat);
            return nullptr;
        }
    }
    TRange range;
    if (!range.Parse(fields[3])) {
        verdict = SimRefused(StBadRange);
        return nullptr;
    }
    std::uint8_t onlyBlock = 0;
    if (table->BlockDigits() > 0 && !fields[2].empty()) {
        onlyBlock = static_cast<std::uint8_t>(SimHexValue(fields[2]));
        if (onlyBlock > table->MaxBlock()) {
            verdict = SimRefused(StNoBlock);
            return nullptr;
        }
    }
    std::vector<bool> send(GroupCount, true);
    if (fields.size() >= 5) send = MaskGroups(fields[4]);
    for (std::size_t g = 0; g < GroupCount; ++g)
        send[g] = send[g] && table->Sizes()[g] != 0;
    send[0] = table->Keyed();
    std::vector<bool> reset =
        fields.size() >= 6 ? MaskGroups(fields[5]) : std::vector<bool>(GroupCount, false);
    return std::make_unique<TTableRead>(*table, *reg.Tables, std::move(send), std::move(reset), onlyBlock,
                                        std::move(range));
}

} // namespace

void InstallTableHandlers(TSimHandlers& handlers, TSimRegister& reg)
{
    TSimOptions::AllowKey("names", true);
    TSimOptions::AllowKey("capacity", true);
    TSimOptions::AllowKey("empty", false);
    TSimOptions::AllowKey("synthetic", true);
    int width = static_cast<int>(reg.Options().Int("names", reg.Tables ? reg.Tables->NameWidth() : 16));
    if (!reg.Tables) {
        reg.Tables = std::make_shared<TSimTables>(width);
        if (!reg.Options().Has("empty")) LoadDemoData(*reg.Tables);
    } else {
        reg.Tables->SetNameWidth(width);
    }
    reg.Tables->Capacity = static_cast<std::size_t>(reg.Options().Int("capacity", SimDefaultCapacity));
    reg.Tables->Synthetic = reg.Options().Has("synthetic");
    reg.Tables->SyntheticRecords = static_cast<std::size_t>(reg.Options().Int("synthetic", 0));
    handlers.Add("/10-", StartWrite);
    handlers.Add("/20-", StartRead);
}

} // namespace vartoki

// The state file of the simulated register, plain text, one item a line:
//
//   VARTOKI-SIM-STATE 1
//   names 16
//   file 31 header 5
//   record 1 0590123400001701010000000000000000000420...
//   end
//
// "names" is the width of the name group E (16, 12 or 8). Each "file" line
// (file number in hexadecimal, then field C of the headers the register
// sends) is followed by its records: the block number in decimal and the
// record's bytes in the register's full layout as hexadecimal digits. Files
// that are not listed are empty. Blank lines and lines starting with "#" are
// ignored. The file is written to a temporary name first and then renamed,
// so an interrupted save leaves the previous state in place.
//
// RAM areas follow the table files, one line each: "ram", the area number in
// hexadecimal and its whole image as hexadecimal digits. Areas that are not
// listed keep the contents a new register comes with.

#include "sim/SimState.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/SimRam.h"
#include "sim/SimRegister.h"
#include "sim/SimTables.h"

namespace vartoki {

namespace {

constexpr const char* Signature = "VARTOKI-SIM-STATE 1";

std::string HexOf(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        text += Digits[b >> 4];
        text += Digits[b & 0x0F];
    }
    return text;
}

int Digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool BytesOf(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) return false;
    bytes.assign(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int high = Digit(hex[2 * i]);
        int low = Digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool ReadTables(std::istream& in, TSimTables& tables, int& width, TSimRam& ram)
{
    std::string line;
    if (!std::getline(in, line) || line != Signature) return false;
    TSimTable* table = nullptr;
    bool ended = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (ended) return false;
        std::istringstream items(line);
        std::string word;
        items >> word;
        if (word == "names") {
            if (!(items >> width) || (width != 8 && width != 12 && width != 16)) return false;
            tables.SetNameWidth(width);
        } else if (word == "file") {
            std::string number;
            std::string header;
            unsigned count = 0;
            if (!(items >> number >> header >> count) || header != "header" || number.size() != 2)
                return false;
            int high = Digit(number[0]);
            int low = Digit(number[1]);
            if (high < 0 || low < 0) return false;
            table = tables.Find(static_cast<std::uint8_t>(high * 16 + low));
            if (table == nullptr || count > 0xFFFF) return false;
            table->HeaderCount = static_cast<std::uint16_t>(count);
        } else if (word == "record") {
            unsigned block = 0;
            std::string hex;
            std::string bytes;
            if (table == nullptr || !(items >> block >> hex) || block < 1 || block > table->MaxBlock() ||
                !BytesOf(hex, bytes) || bytes.size() != table->RecordLength()) {
                return false;
            }
            table->Append(static_cast<std::uint8_t>(block), bytes);
        } else if (word == "ram") {
            if (!ReadSimRamState(items, ram)) return false;
        } else if (word == "end") {
            ended = true;
        } else {
            return false;
        }
    }
    return ended;
}

} // namespace

bool SaveSimState(const TSimRegister& reg, const std::string& path)
{
    if (!reg.Tables) return true;
    const TSimTables& tables = *reg.Tables;
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << Signature << '\n' << "names " << tables.NameWidth() << '\n';
        for (const auto& [number, table] : tables.Files()) {
            if (table.TotalCount() == 0 && table.HeaderCount == 5) continue;
            out << "file " << HexOf(std::string(1, static_cast<char>(number))) << " header "
                << table.HeaderCount << '\n';
            for (std::uint8_t block : table.Blocks()) {
                for (std::size_t i = 0; i < table.Count(block); ++i) {
                    out << "record " << static_cast<unsigned>(block) << ' ' << HexOf(table.Record(block, i))
                        << '\n';
                }
            }
        }
        if (reg.Ram) WriteSimRamState(out, *reg.Ram);
        out << "end\n";
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool LoadSimState(TSimRegister& reg, const std::string& path)
{
    std::error_code error;
    // A missing file is a register that was never saved.
    if (!std::filesystem::exists(path, error) && !error) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    auto loaded = std::make_shared<TSimTables>(16);
    auto ram = std::make_shared<TSimRam>();
    int width = 16;
    if (!ReadTables(in, *loaded, width, *ram)) return false;
    loaded->Capacity = reg.Tables ? reg.Tables->Capacity : SimDefaultCapacity;
    // An explicit "names" option reconfigures the loaded register.
    if (reg.Options().Has("names")) loaded->SetNameWidth(static_cast<int>(reg.Options().Int("names", width)));
    reg.Tables = std::move(loaded);
    reg.Ram = std::move(ram);
    return true;
}

} // namespace vartoki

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
// ignored; an empty file is a new register, as a missing one is. The file is written to a temporary name
// first and then renamed, so an interrupted save leaves the previous state in place.
//
// RAM areas follow the table files, one line each: "ram", the area number in
// hexadecimal and its whole image as hexadecimal digits. Areas that are not
// listed keep the contents a new register comes with.

#include <vartoki/sim/state/SimState.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <vartoki/sim/files/SimTables.h>
#include <vartoki/sim/line/SimHex.h>
#include <vartoki/sim/ram/SimRam.h>
#include <vartoki/sim/state/SimRegister.h>

namespace vartoki {

namespace {

constexpr const char* Signature = "VARTOKI-SIM-STATE 1";

// Sets the reason for a line that cannot be read and gives false.
bool Bad(std::string& problem, std::size_t lineNumber, const std::string& what)
{
    problem = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
}

bool ReadTables(std::istream& in, TSimTables& tables, int& width, TSimRam& ram, std::string& problem)
{
    std::string line;
    std::size_t lineNumber = 1;
    if (std::getline(in, line) && !line.empty() && line.back() == '\r') line.pop_back();
    if (line != Signature)
        return Bad(problem, lineNumber,
                   "\"" + std::string(Signature) + "\" expected, the file is no state file");
    TSimTable* table = nullptr;
    bool ended = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (ended) return Bad(problem, lineNumber, "text after \"end\"");
        std::istringstream items(line);
        std::string word;
        items >> word;
        if (word == "names") {
            if (!(items >> width) || (width != 8 && width != 12 && width != 16))
                return Bad(problem, lineNumber, "the name width must be 16, 12 or 8");
            tables.SetNameWidth(width);
        } else if (word == "file") {
            std::string number;
            std::string header;
            unsigned count = 0;
            if (!(items >> number >> header >> count) || header != "header" || number.size() != 2)
                return Bad(problem, lineNumber, "\"file NN header COUNT\" expected (NN in hexadecimal)");
            int high = SimHexDigit(number[0]);
            int low = SimHexDigit(number[1]);
            if (high < 0 || low < 0)
                return Bad(problem, lineNumber, "file number " + number + " is not hexadecimal");
            table = tables.Find(static_cast<std::uint8_t>(high * 16 + low));
            if (table == nullptr) return Bad(problem, lineNumber, "the register has no file " + number);
            if (count > 0xFFFF)
                return Bad(problem, lineNumber, "header count " + std::to_string(count) + " is above 65535");
            table->HeaderCount = static_cast<std::uint16_t>(count);
        } else if (word == "record") {
            unsigned block = 0;
            std::string hex;
            std::string bytes;
            if (table == nullptr) return Bad(problem, lineNumber, "a record before the first \"file\" line");
            if (!(items >> block >> hex))
                return Bad(problem, lineNumber, "\"record BLOCK BYTES\" expected (BYTES in hexadecimal)");
            if (block < 1 || block > table->MaxBlock())
                return Bad(problem, lineNumber,
                           "block " + std::to_string(block) + " is not in 1.." +
                               std::to_string(table->MaxBlock()));
            if (!SimHexBytes(hex, bytes))
                return Bad(problem, lineNumber, "the record's bytes are not pairs of hexadecimal digits");
            if (bytes.size() != table->RecordLength())
                return Bad(problem, lineNumber,
                           "the record has " + std::to_string(bytes.size()) + " bytes, its file takes " +
                               std::to_string(table->RecordLength()));
            table->Append(static_cast<std::uint8_t>(block), bytes);
        } else if (word == "ram") {
            if (!ReadSimRamState(items, ram))
                return Bad(problem, lineNumber,
                           "\"ram AREA BYTES\" expected: an area of the register and its whole image in "
                           "hexadecimal");
        } else if (word == "end") {
            ended = true;
        } else {
            return Bad(problem, lineNumber, "unknown item \"" + word + "\"");
        }
    }
    if (!ended) return Bad(problem, lineNumber, "the file ends without its \"end\" line (cut short?)");
    return true;
}

} // namespace

bool SaveSimState(const TSimRegister& reg, const std::string& path, std::string& problem)
{
    problem.clear();
    if (!reg.Tables) return true;
    const TSimTables& tables = *reg.Tables;
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            problem = "cannot create " + temporary + ": " + std::strerror(errno);
            return false;
        }
        out << Signature << '\n' << "names " << tables.NameWidth() << '\n';
        for (const auto& [number, table] : tables.Files()) {
            if (table.TotalCount() == 0 && table.HeaderCount == 5) continue;
            out << "file " << SimHex(std::string(1, static_cast<char>(number))) << " header "
                << table.HeaderCount << '\n';
            for (std::uint8_t block : table.Blocks()) {
                for (std::size_t i = 0; i < table.Count(block); ++i) {
                    out << "record " << static_cast<unsigned>(block) << ' ' << SimHex(table.Record(block, i))
                        << '\n';
                }
            }
        }
        if (reg.Ram) WriteSimRamState(out, *reg.Ram);
        out << "end\n";
        out.flush();
        if (!out) {
            problem = "cannot write " + temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = "cannot rename " + temporary + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool SaveSimState(const TSimRegister& reg, const std::string& path)
{
    std::string problem;
    return SaveSimState(reg, path, problem);
}

bool LoadSimState(TSimRegister& reg, const std::string& path, std::string& problem)
{
    problem.clear();
    std::error_code error;
    // A missing file is a register that was never saved.
    if (!std::filesystem::exists(path, error) && !error) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot open it";
        return false;
    }
    // So is an empty one (blanks only), as a new file made for the purpose is.
    if ((in >> std::ws).eof()) return true;
    in.clear();
    in.seekg(0);
    auto loaded = std::make_shared<TSimTables>(16);
    auto ram = std::make_shared<TSimRam>();
    int width = 16;
    if (!ReadTables(in, *loaded, width, *ram, problem)) return false;
    loaded->Capacity = reg.Tables ? reg.Tables->Capacity : SimDefaultCapacity;
    // An explicit "names" option reconfigures the loaded register.
    if (reg.Options().Has("names")) loaded->SetNameWidth(static_cast<int>(reg.Options().Int("names", width)));
    reg.Tables = std::move(loaded);
    reg.Ram = std::move(ram);
    return true;
}

bool LoadSimState(TSimRegister& reg, const std::string& path)
{
    std::string problem;
    return LoadSimState(reg, path, problem);
}

} // namespace vartoki

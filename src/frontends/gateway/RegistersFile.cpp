/*
 * Builds the list of register settings from an INI text that a parser hands over one entry at a
 * time. LoadRegisters reads the file whole and passes it to ParseRegisters, which has OnEntry
 * called for the entries and then checks what is known only at the end: that there is a register
 * and that each has a port. The two share a TReadState, where OnEntry leaves its message before it
 * refuses an entry by returning 0. After a failure the list may still hold registers read so far,
 * so callers go by the result first.
 */
#include "frontends/gateway/RegistersFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <ini.h>
#include <set>
#include <sstream>

namespace vartoki {

namespace {

struct TReadState {
    std::vector<TRegisterConfig>* Registers = nullptr;
    // A register id holds no blank, so two different pairs of id and key cannot give the same
    // text.
    std::set<std::string> Keys; // "id key" seen
    TFleetSection Fleet;
    std::string Error;
};

bool TakeNumber(const char* value, std::uint32_t low, std::uint32_t high, std::uint32_t& number)
{
    const char* end = value + std::strlen(value);
    // from_chars takes no sign or leading blank for an unsigned number and stops at the first
    // character that is no digit, so "9600x" fails on stop == end. 4294967296 does not fit and
    // gives an error code instead of wrapping round.
    auto [stop, ec] = std::from_chars(value, end, number);
    return ec == std::errc() && stop == end && end != value && number >= low && number <= high;
}

int OnEntry(void* user, const char* section, const char* name, const char* value)
{
    auto& state = *static_cast<TReadState*>(user);
    std::string id(section);
    // Tested before the id check, because "fleet" would also pass as a register id. Its keys are
    // only collected here and checked for repeats; their names and values are not judged.
    if (id == "fleet") {
        if (!state.Keys.insert("fleet " + std::string(name)).second) {
            state.Error = "[fleet] " + std::string(name) + " = is given twice";
            return 0;
        }
        state.Fleet.Present = true;
        state.Fleet.Keys.emplace_back(name, value);
        return 1;
    }
    if (!IsRegisterId(id)) {
        state.Error = "the section [" + id + "] is not a register id (1 to 32 of A-Z a-z 0-9 _ -)";
        return 0;
    }
    auto& registers = *state.Registers;
    // Entries arrive in file order, so a section that differs from the last register starts a new
    // one. In the order [a], [b], [a] the third finds a among the known ones and is refused.
    if (registers.empty() || registers.back().Id != id) {
        for (const TRegisterConfig& known : registers)
            if (known.Id == id) {
                state.Error = "the register [" + id + "] is given twice";
                return 0;
            }
        registers.push_back({});
        registers.back().Id = id;
    }
    TRegisterConfig& reg = registers.back();
    std::string key(name);
    // A section given again, or a key twice in one, would silently replace a value.
    if (!state.Keys.insert(id + " " + key).second) {
        state.Error = "[" + id + "] " + key + " = is given twice";
        return 0;
    }
    if (key == "port") {
        reg.Port = value;
        // An empty Port later means that the key was missing, so an empty value is refused here
        // with a message of its own.
        if (reg.Port.empty() || reg.Port.size() > 255) {
            state.Error = "[" + id + "] port = needs a port as vartoki --port takes it";
            return 0;
        }
    } else if (key == "number") {
        if (!TakeNumber(value, 0, 999999, reg.Number)) {
            state.Error = "[" + id + "] number = needs the register's number (0 to 999999), not \"" +
                          std::string(value) + "\"";
            return 0;
        }
    } else if (key == "baud") {
        // The range starts at 1 because a Baud of 0 stands for the job's default.
        if (!TakeNumber(value, 1, 1000000, reg.Baud)) {
            state.Error =
                "[" + id + "] baud = needs a speed in bits per second, not \"" + std::string(value) + "\"";
            return 0;
        }
    } else if (key == "title") {
        reg.Title = value;
    } else if (key == "trace") {
        const std::string text(value);
        if (text != "yes" && text != "no") {
            state.Error = "[" + id + "] trace = needs yes or no, not \"" + text + "\"";
            return 0;
        }
        reg.Trace = text == "yes";
    } else {
        state.Error = "[" + id + "] has an unknown key \"" + key + "\" (port, number, baud, title, trace)";
        return 0;
    }
    return 1;
}

} // namespace

bool IsRegisterId(const std::string& id)
{
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool ParseRegisters(const std::string& text, const std::string& name, std::vector<TRegisterConfig>& registers,
                    std::string& error, TFleetSection* fleet)
{
    registers.clear();
    TReadState state;
    state.Registers = &registers;
    int result = ini_parse_string(text.c_str(), OnEntry, &state);
    if (result != 0) {
        error = name + ":" + std::to_string(result) + ": " +
                (state.Error.empty() ? std::string("not a line of an INI file (a [section] or key = value)")
                                     : state.Error);
        return false;
    }
    // A caller that passes no fleet does not handle the section, so its presence is an error and
    // not silently dropped.
    if (state.Fleet.Present && !fleet) {
        error = name + ": [fleet] is the link to the head office, which this program does not use";
        return false;
    }
    if (fleet) *fleet = state.Fleet;
    if (registers.empty()) {
        error = name + ": no register; give one section a register, such as [till1] with port = and number =";
        return false;
    }
    // Keys may come in any order, so a missing port shows only after the whole text is read.
    for (const TRegisterConfig& reg : registers)
        if (reg.Port.empty()) {
            error = name + ": [" + reg.Id + "] has no port =";
            return false;
        }
    return true;
}

bool LoadRegisters(const std::string& path, std::vector<TRegisterConfig>& registers, std::string& error,
                   TFleetSection* fleet)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the registers file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseRegisters(text.str(), path, registers, error, fleet);
}

} // namespace vartoki

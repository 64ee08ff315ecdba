#pragma once
// The registers file: one INI section a register.
//
//   [till1]
//   port = /dev/ttyUSB0     ; as vartoki --port takes it: a device, rfc2217:HOST:PORT, sim, sim:OPTIONS
//   number = 1              ; the register's number (/E)
//   baud = 9600             ; optional (/B)
//   title = Kasa 1          ; optional
//   trace = yes             ; optional: every job's line trace among its files (default no)
//
// A section [fleet] is no register: it holds the settings of the shop's link
// to the head office (frontends/fleet/shop), read there.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vartoki {

struct TRegisterConfig {
    std::string Id;
    std::string Port;
    std::uint32_t Number = 1;
    std::uint32_t Baud = 0; // 0: the job's default
    std::string Title;
    bool Trace = false;
};

// The [fleet] section's keys and values as the file gives them, in order.
struct TFleetSection {
    bool Present = false;
    std::vector<std::pair<std::string, std::string>> Keys;
};

// Ids: 1 to 32 of A-Z a-z 0-9 _ -.
bool IsRegisterId(const std::string& id);

// false with a message that names the file and the line for an unreadable
// file, an unknown key, a bad value, a duplicate or a missing port.
bool LoadRegisters(const std::string& path, std::vector<TRegisterConfig>& registers, std::string& error,
                   TFleetSection* fleet = nullptr);
bool ParseRegisters(const std::string& text, const std::string& name, std::vector<TRegisterConfig>& registers,
                    std::string& error, TFleetSection* fleet = nullptr);

} // namespace vartoki

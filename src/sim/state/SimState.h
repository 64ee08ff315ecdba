#pragma once
// The register's state file: its tables and settings kept between runs of the
// simulator.

#include <string>

namespace vartoki {

class TSimRegister;

// Writes the register's state to path; false when it cannot be written.
bool SaveSimState(const TSimRegister& reg, const std::string& path);
// The same; on false, problem names the file and the system's reason.
bool SaveSimState(const TSimRegister& reg, const std::string& path, std::string& problem);
// Reads the state from path into reg; true and no change when path does not exist or is
// empty. On false, problem says what is wrong ("line 7: ...").
bool LoadSimState(TSimRegister& reg, const std::string& path, std::string& problem);
bool LoadSimState(TSimRegister& reg, const std::string& path);

} // namespace vartoki

#pragma once
// After --register or --unregister: a session bus that is already running
// reads its service files again (org.freedesktop.DBus.ReloadConfig), since it
// does not watch a services folder that did not exist when it started and
// would go on starting the installed service file; where systemd runs, the
// user's systemd reads its units again too. A service the bus started from
// the old file is asked to end once nothing holds it, since it would go on
// serving with the old file's options.

#include <string>

namespace vartoki {

// True when the bus (and systemd) reloaded, or when no session bus runs (a bus
// reads the files when it starts); report says what was reloaded. False with
// the reason and what to do when a running bus could not be asked.
bool ReloadSessionBus(bool withSystemd, std::string& report, std::string& error);

} // namespace vartoki

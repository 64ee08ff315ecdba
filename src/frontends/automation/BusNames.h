#pragma once
// The service's names on the session bus.

namespace vartoki {

inline constexpr const char* BusName = "org.vartoki.Vartoki1";
// The service's root: its object manager.
inline constexpr const char* RootPath = "/org/vartoki/Vartoki1";
// The shared object; objects of a host's own are numbered below it.
inline constexpr const char* SharedObjectPath = "/org/vartoki/Vartoki1/KSVIntf";
inline constexpr const char* AutomationInterface = "org.vartoki.Vartoki1.IKSVIntf";
inline constexpr const char* JobInterface = "org.vartoki.Vartoki1.Job";
inline constexpr const char* ObjectsInterface = "org.vartoki.Vartoki1.Objects";
// On the root: EndWhenIdle, for --register and --unregister.
inline constexpr const char* ServiceInterface = "org.vartoki.Vartoki1.Service";

inline constexpr const char* ErrorJobRunning = "org.vartoki.Vartoki1.Error.JobRunning";
inline constexpr const char* ErrorFailed = "org.vartoki.Vartoki1.Error.Failed";
inline constexpr const char* ErrorNoObject = "org.vartoki.Vartoki1.Error.NoSuchObject";
inline constexpr const char* ErrorShuttingDown = "org.vartoki.Vartoki1.Error.ShuttingDown";
inline constexpr const char* ErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* ErrorLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";
inline constexpr const char* ErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// The systemd user unit that activation goes through where systemd runs.
inline constexpr const char* UserUnitName = "vartoki-automation.service";

} // namespace vartoki

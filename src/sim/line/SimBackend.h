#pragma once
// The simulated register as an in-process serial backend: device "sim" or
// "sim:OPTIONS". Bytes travel at the wire speed of the configured baud rate,
// timed on the job's clock. With the option "fast" the job's clock runs on
// simulated time while the port is open: every wait is skipped, the bytes and
// their times stay those of the real clock.

#include <cstdint>
#include <memory>
#include <string>

#include <vartoki/base/StopToken.h>
#include <vartoki/link/LineHost.h>
#include <vartoki/link/SerialBackend.h>

namespace vartoki {

class IClock;
class TSimRegister;
class TSimOptions;

// A backend for a sim device (IsSimDevice of link/SerialPort.h), null for any other
// device (error.Code stays 0). "fast" needs a clock that can run on simulated
// time (the job's own, TJobContext::Clock; EINVAL otherwise).
// Unknown or malformed options give null with error.Code EINVAL and the reason
// in error.Text; a register that is already connected to an open backend gives
// EBUSY (one cable per register).
std::unique_ptr<ISerialBackend> OpenSimBackend(const std::string& device, IClock& clock, TPortError& error);

// The backend for any device name: the process's simulated register for a sim
// name, else a local tty or an RFC 2217 network port (a connection ends early
// on the stop). The one place that tells the kinds of port apart.
std::unique_ptr<ISerialBackend> OpenAnyBackend(const std::string& device, IClock& clock, TPortError& error,
                                               TStopToken stop = {});

// A job's port opener over OpenAnyBackend: pass the job's Clock and Stop().
TPortOpener AnyPortOpener(IClock& clock, TStopToken stop);

// The in-process option that puts the job's clock on simulated time.
inline constexpr const char* SimFastOption = "fast";

// Checks options against every option the register and its handlers know
// ("fast" is refused: it belongs to the in-process backend, not the register).
bool ValidateSimOptions(const TSimOptions& options, std::string& error);

// The process's register for a number: tables and status outlive one backend.
// Each open hands its options to the register of its number.
std::shared_ptr<TSimRegister> SharedSimRegister(std::uint32_t number);
// Marks the register of a number connected; false when it already is.
bool ConnectSimRegister(std::uint32_t number);
void DisconnectSimRegister(std::uint32_t number);
// Forgets every register of the process (for tests); open backends keep theirs.
void ResetSimRegisters();

} // namespace vartoki

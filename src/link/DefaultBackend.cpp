#include <cerrno>

#include "link/Rfc2217Backend.h"
#include "link/SerialPort.h"
#include "link/SystemError.h"
#include "link/TtyBackend.h"

namespace vartoki {

std::unique_ptr<ISerialBackend> OpenDefaultBackend(const std::string& device, IClock&, TPortError& error)
{
    if (IsRfc2217Device(device)) return TRfc2217Backend::Connect(device, error);
    if (IsSimDevice(device)) {
        // The simulated register needs its own opener.
        error = PortError(ENODEV);
        return nullptr;
    }
    return TTtyBackend::Open(device, error);
}

} // namespace vartoki

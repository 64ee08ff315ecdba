/*
 * Chooses the backend from the form of the device name: RFC 2217 names are connected with the
 * caller's stop token, simulated ones are refused with ENODEV, and the rest are opened as ttys.
 */
#include <cerrno>

#include <vartoki/link/Rfc2217Backend.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/link/SystemError.h>
#include <vartoki/link/TtyBackend.h>

namespace vartoki {

std::unique_ptr<ISerialBackend> OpenDefaultBackend(const std::string& device, IClock&, TPortError& error,
                                                   TStopToken stop)
{
    if (IsRfc2217Device(device)) {
        TRfc2217Options options;
        options.Stop = stop;
        return TRfc2217Backend::Connect(device, error, options);
    }
    if (IsSimDevice(device)) {
        // The simulated register needs its own opener.
        error = PortError(ENODEV);
        return nullptr;
    }
    return TTtyBackend::Open(device, error);
}

} // namespace vartoki

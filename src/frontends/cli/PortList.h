#pragma once
// The serial ports of this machine for vartoki --list-ports, from udev: every
// tty with a device behind it (ttyS with a UART, ttyUSB, ttyACM, ttyAMA of a
// Raspberry Pi, ttyXRUSB, rfcomm, ...), with the facts a udev rule or a
// ModemManager exception needs: USB vendor and product IDs, model, serial
// number and the /dev/serial/by-id name.

#include <string>
#include <vector>

namespace vartoki {

struct TPortInfo {
    std::string Name;         // ttyUSB0
    std::string Device;       // /dev/ttyUSB0
    std::string Driver;       // of the device behind the tty: ftdi_sio, cdc_acm, serial8250, ...
    std::string VendorId;     // USB idVendor, four hexadecimal digits; empty for no USB device
    std::string ProductId;    // USB idProduct
    std::string Manufacturer; // USB manufacturer, or udev's vendor name
    std::string Model;        // USB product, or udev's model name
    std::string Serial;       // USB serial number
    std::string ById;         // /dev/serial/by-id/... naming it; empty for none
};

// Whether the listing can be made (this build has libudev).
bool PortListingAvailable();

// Every serial port, ordered by name (ttyS2 before ttyS10); empty when udev cannot be read.
std::vector<TPortInfo> ListSerialPorts();

// The /P or --port value that selects it: "/P1" for ttyS0, "/PttyUSB0".
std::string PortSelector(const TPortInfo& port);
// What it is: "USB serial adapter 0403:6001 FTDI FT232R USB UART, serial A10K1234, /dev/serial/by-id/...".
std::string PortDescription(const TPortInfo& port);
// One line of the listing: the selector, the device and the description.
std::string PortListLine(const TPortInfo& port);

// Orders ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b);

} // namespace vartoki

/*
 * Lists the machine's serial ports and words them for the user. ListSerialPorts walks udev's tty
 * devices, keeps those IsSerialPort accepts, copies their facts into TPortInfo and sorts them with
 * NaturalLess; PortListLine joins the selector and the description made from one such entry. In a
 * build without udev the list is empty, and PortListingAvailable tells that case from a machine
 * without ports. The formatting functions use only the entry they are given.
 */
#include "frontends/cli/PortList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef VARTOKI_WITH_UDEV
#include <libudev.h>
#endif

namespace vartoki {

namespace {

bool IsDigits(const std::string& text)
{
    // The test for empty matters: all_of is true for an empty range, and "ttyS" alone would pass
    // as a legacy port, whose number is later converted with stoul.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The number after the name's letters ("ttyS3": "3"); empty when it has none.
std::string TrailingNumber(const std::string& name)
{
    std::size_t at = name.size();
    while (at > 0 && std::isdigit(static_cast<unsigned char>(name[at - 1])))
        --at;
    return name.substr(at);
}

bool IsLegacyPort(const std::string& name)
{
    return name.rfind("ttyS", 0) == 0 && IsDigits(name.substr(4));
}

#ifdef VARTOKI_WITH_UDEV

std::string Text(const char* value)
{
    // udev returns null for a value it does not have, and a std::string must not be built from
    // null.
    return value ? value : "";
}

// The /dev/serial/by-id link of a device: from udev's links, or, without udev's
// database, from the links in the folder.
std::string ByIdLink(udev_device* device, const std::string& node)
{
    const std::string prefix = "/dev/serial/by-id/";
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(device))
    {
        std::string link = Text(udev_list_entry_get_name(entry));
        if (link.rfind(prefix, 0) == 0) return link;
    }
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& each : std::filesystem::directory_iterator(prefix, error)) {
        std::error_code linkError;
        // canonical follows the link to the real device node; a dangling link sets linkError and
        // is passed over.
        if (std::filesystem::canonical(each.path(), linkError) == node && !linkError)
            found.push_back(each.path());
    }
    // The folder's order is unspecified, so sorting makes the choice among several links
    // repeatable.
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.front();
}

// The driver of the hardware behind a tty; the serial core's own port and controller
// devices (drivers "port" and "ctrl") stand between them on newer kernels.
std::string DriverBehind(udev_device* parent)
{
    // A parent belongs to its child device, so none of these is released here. A null parent, as
    // an RFCOMM link can have, skips the loop and gives an empty name.
    for (udev_device* device = parent; device; device = udev_device_get_parent(device)) {
        const std::string driver = Text(udev_device_get_driver(device));
        if (!driver.empty() && driver != "port" && driver != "ctrl") return driver;
    }
    return "";
}

// A tty that is a serial port: one with a device behind it, or a Bluetooth RFCOMM
// link; a ttyS only with a UART behind it (the kernel makes ttyS0..3 in any case).
bool IsSerialPort(udev_device* tty, udev_device* parent, const std::string& name)
{
    if (!parent) return name.rfind("rfcomm", 0) == 0;
    if (IsLegacyPort(name)) {
        if (!udev_device_get_driver(parent)) return false;
        // A missing type attribute reads as empty text and lets the port through; only a reported
        // 0 rules it out.
        const std::string type = Text(udev_device_get_sysattr_value(tty, "type"));
        return type != "0";
    }
    return true;
}

#endif

} // namespace

// Walks both names together, comparing runs of digits as numbers and everything else by character.
// ttyS2 and ttyS10 agree up to the S, then "2" is shorter than "10" and comes first.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Without leading zeros a longer run is a larger number and equal lengths compare as
            // text, so no run can overflow an integer. A run of zeros becomes empty, below every
            // other number; 07 and 7 count as equal and the walk goes on.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // The names are equal so far and one has run out: the one with less left goes first.
    return a.size() - i < b.size() - j;
}

bool PortListingAvailable()
{
#ifdef VARTOKI_WITH_UDEV
    return true;
#else
    return false;
#endif
}

std::vector<TPortInfo> ListSerialPorts()
{
    std::vector<TPortInfo> ports;
#ifdef VARTOKI_WITH_UDEV
    udev* context = udev_new();
    if (!context) return ports;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "tty") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device* tty = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!tty) continue;
            const std::string name = Text(udev_device_get_sysname(tty));
            const std::string node = Text(udev_device_get_devnode(tty));
            udev_device* parent = udev_device_get_parent(tty); // owned by tty
            if (!node.empty() && IsSerialPort(tty, parent, name)) {
                TPortInfo port;
                port.Name = name;
                port.Device = node;
                port.Driver = DriverBehind(parent);
                if (port.Driver.empty() && name.rfind("rfcomm", 0) == 0) port.Driver = "rfcomm";
                if (udev_device* usb =
                        udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
                    port.VendorId = Text(udev_device_get_sysattr_value(usb, "idVendor"));
                    port.ProductId = Text(udev_device_get_sysattr_value(usb, "idProduct"));
                    port.Manufacturer = Text(udev_device_get_sysattr_value(usb, "manufacturer"));
                    port.Model = Text(udev_device_get_sysattr_value(usb, "product"));
                    port.Serial = Text(udev_device_get_sysattr_value(usb, "serial"));
                } else {
                    // VendorId stays empty here, which is how PortDescription tells that the port
                    // is not USB.
                    port.Manufacturer = Text(udev_device_get_property_value(tty, "ID_VENDOR_FROM_DATABASE"));
                    port.Model = Text(udev_device_get_property_value(tty, "ID_MODEL_FROM_DATABASE"));
                }
                port.ById = ByIdLink(tty, node);
                ports.push_back(std::move(port));
            }
            // The parent devices go with tty, so it is released only after their values have been
            // copied into port.
            udev_device_unref(tty);
        }
    }
    if (enumerate) udev_enumerate_unref(enumerate);
    udev_unref(context);
#endif
    std::sort(ports.begin(), ports.end(),
              [](const TPortInfo& a, const TPortInfo& b) { return NaturalLess(a.Name, b.Name); });
    return ports;
}

std::string PortSelector(const TPortInfo& port)
{
    // /P1 is /dev/ttyS0; any other device under /dev by its name; a path only with --port.
    if (port.Device == "/dev/" + port.Name) {
        // ttyS0 becomes /P1 and ttyS4 /P5. IsLegacyPort has made sure of at least one digit,
        // without which stoul would throw.
        if (IsLegacyPort(port.Name)) return "/P" + std::to_string(std::stoul(TrailingNumber(port.Name)) + 1);
        if (port.Name.find('/') == std::string::npos) return "/P" + port.Name;
    }
    return "--port " + port.Device;
}

std::string PortDescription(const TPortInfo& port)
{
    std::string text;
    if (!port.VendorId.empty()) {
        text = port.Driver == "cdc_acm" ? "USB modem (ACM)" : "USB serial adapter";
        text += " " + port.VendorId + ":" + port.ProductId;
    } else if (port.Driver == "rfcomm") {
        text = "Bluetooth serial port (RFCOMM)";
    } else if (IsLegacyPort(port.Name)) {
        text = "serial port COM" + std::to_string(std::stoul(TrailingNumber(port.Name)) + 1);
    } else {
        text = "serial port";
    }
    const std::string maker = port.Manufacturer.empty() ? port.Model
                              : port.Model.empty()      ? port.Manufacturer
                                                        : port.Manufacturer + " " + port.Model;
    if (!maker.empty()) text += " " + maker;
    // USB and RFCOMM are already named by the text above, so the driver is added for other ports
    // only: "serial port COM1 (serial8250)".
    if (port.VendorId.empty() && !port.Driver.empty() && port.Driver != "rfcomm")
        text += " (" + port.Driver + ")";
    if (!port.Serial.empty()) text += ", serial " + port.Serial;
    if (!port.ById.empty()) text += ", " + port.ById;
    return text;
}

std::string PortListLine(const TPortInfo& port)
{
    char line[1024];
    // Short selectors and device names are padded to line up; a longer one pushes the rest along,
    // and the line ends after 1023 bytes.
    std::snprintf(line, sizeof line, "%-14s %-16s %s", PortSelector(port).c_str(), port.Device.c_str(),
                  PortDescription(port).c_str());
    return line;
}

} // namespace vartoki

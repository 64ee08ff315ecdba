/*
 * Builds the operator's list of serial ports from /dev and sysfs under a root prefix. The by-id
 * links come first in plain name order, then the ttys in natural order, so a USB adapter can
 * appear once under each. Names are filtered by pattern, and the ttyS ones also by a check for
 * real hardware, before each gets its selector and description. Directories and attributes that
 * can't be read shorten the list or the text.
 */
#include "link/PortList.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace vartoki {

namespace fs = std::filesystem;

namespace {

// Returns the first line without trailing white space; a file that can't be opened reads as an
// empty string, which callers take as "not given".
std::string ReadLine(const fs::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// Orders ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs compare by value: for ttyS2 and ttyS10 the runs are "2" and "10", and the
        // shorter number is the smaller.
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Without leading zeros, length alone ranks two numbers. A run of zeros becomes empty,
            // since npos is cut to the run's size.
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
    // All compared parts are equal here, so the name with less left over goes first; equal names
    // give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// A UART that the kernel found: a driver is bound and the port type is known.
bool HasUart(const std::string& root, const std::string& name)
{
    fs::path sys = fs::path(root + "/sys/class/tty") / name;
    std::error_code error;
    if (fs::exists(sys, error)) {
        // A tty can be listed in sysfs with no driver bound to it.
        if (!fs::exists(sys / "device" / "driver", error)) return false;
        std::string type = ReadLine(sys / "type");
        // A missing type attribute counts as a UART; only an explicit "0", the unknown type, rules
        // the port out.
        return type.empty() || type != "0";
    }
    // No sysfs: ask the driver.
    int fd = ::open((root + "/dev/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    bool known = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return known;
}

// Manufacturer and product of the USB device above a tty, when there is one.
std::string UsbDescription(const std::string& root, const std::string& name)
{
    std::error_code error;
    // Resolving the links gives the real device path, whose parent directories lead up through the
    // USB interface to the USB device.
    fs::path device = fs::canonical(fs::path(root + "/sys/class/tty") / name / "device", error);
    if (error) return "";
    // The nearest directory with a product attribute wins; the climb ends at the root.
    for (fs::path dir = device; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "product", error)) {
            std::string maker = ReadLine(dir / "manufacturer");
            std::string product = ReadLine(dir / "product");
            return maker.empty() ? product : maker + " " + product;
        }
    }
    return "";
}

// Skips the four characters of "ttyS", so the name must have that prefix.
int PortNumber(const std::string& name)
{
    return static_cast<int>(std::strtol(name.c_str() + 4, nullptr, 10));
}

std::string Describe(const std::string& root, const std::string& name)
{
    if (name.starts_with("ttyS")) return "serial port COM" + std::to_string(PortNumber(name) + 1);
    std::string usb = UsbDescription(root, name);
    std::string kind = name.starts_with("ttyACM") ? "USB modem (ACM)" : "USB serial adapter";
    return usb.empty() ? kind : kind + ": " + usb;
}

// ttyS ports are selected by their COM number, one above the tty's: ttyS0 gives "1". Others are
// selected by name.
std::string Selector(const std::string& name)
{
    if (name.starts_with("ttyS")) return std::to_string(PortNumber(name) + 1);
    return name;
}

bool IsPortName(const std::string& name)
{
    for (std::string_view prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        // A bare prefix is no port, and digits must fill the rest: ttyS4 passes, ttySAC0 does not.
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    }
    return false;
}

} // namespace

std::vector<TPortInfo> ListSerialPorts(const std::string& root)
{
    std::vector<TPortInfo> ports;
    std::error_code error;

    std::vector<std::string> links;
    // With the error code, a missing directory yields an empty loop instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/dev/serial/by-id", error))
        links.push_back(entry.path().filename().string());
    std::sort(links.begin(), links.end());
    for (const std::string& link : links) {
        std::string path = "/dev/serial/by-id/" + link;
        fs::path target = fs::canonical(root + path, error);
        // A link whose target is gone stays listed, with "?" as its target.
        std::string targetName = error ? "?" : target.filename().string();
        ports.push_back({path, path, "-> /dev/" + targetName});
    }

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root + "/dev", error)) {
        std::string name = entry.path().filename().string();
        if (IsPortName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const std::string& name : names) {
        // Only ttyS names are probed, as these nodes can exist without hardware.
        if (name.starts_with("ttyS") && !HasUart(root, name)) continue;
        // The device path leaves out root, which serves only for looking things up.
        ports.push_back({"/dev/" + name, Selector(name), Describe(root, name)});
    }
    return ports;
}

} // namespace vartoki

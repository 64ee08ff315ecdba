/*
 * Builds a throwaway directory tree that takes the place of the file system root, fills it with
 * /dev and sysfs entries, and compares what ListSerialPorts(root) reports with a hand-written
 * list. Ordinary files play the device nodes, so no hardware or privileges are needed. Each
 * fixture test gets a fresh tree, removed again at its end. The last test lists the real machine
 * instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link/PortList.h"

namespace vartoki {
namespace {

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
  protected:
    PortListTest()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vartoki-ports-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~PortListTest() override
    {
        // With an error_code, remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void File(const std::string& path, const std::string& text = "")
    {
        // The paths are joined as strings because they start with a slash: the / operator of
        // fs::path would drop the root and write to the real /dev.
        fs::create_directories(fs::path(root + path).parent_path());
        std::ofstream(root + path) << text << "\n";
    }
    void Link(const std::string& path, const std::string& target)
    {
        fs::create_directories(fs::path(root + path).parent_path());
        // The target is stored as given and resolved from the link's own directory: from
        // /sys/class/tty/ttyS0, "../../../devices" leads to /sys/devices inside the tree.
        fs::create_directory_symlink(target, root + path);
    }
    // A ttyS with its sysfs entry: the port type, and whether a driver is bound.
    void Uart(const std::string& name, int type, bool driver)
    {
        File("/dev/" + name);
        File("/sys/class/tty/" + name + "/type", std::to_string(type));
        fs::create_directories(root + "/sys/devices/platform/serial8250/driver");
        fs::create_directories(root + "/sys/class/tty/" + name);
        if (driver) Link("/sys/class/tty/" + name + "/device", "../../../devices/platform/serial8250");
    }

    std::string root;
};

TEST_F(PortListTest, ListsUsbAdaptersAndRealUarts)
{
    Uart("ttyS0", 4, true);
    Uart("ttyS1", 0, true);  // no UART behind it
    Uart("ttyS2", 4, false); // no driver
    Uart("ttyS10", 4, true);
    File("/dev/ttyUSB0");
    File("/dev/ttyACM1");
    File("/dev/tty0");
    File("/dev/ttyUSBx");
    File("/dev/console");
    fs::create_directories(root + "/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0");
    // The product and manufacturer texts sit two levels above the directory the device link leads
    // to, as in sysfs, so the listing has to climb to find them.
    File("/sys/devices/usb1/1-1/product", "FT232R USB UART");
    File("/sys/devices/usb1/1-1/manufacturer", "FTDI");
    fs::create_directories(root + "/sys/class/tty/ttyUSB0");
    Link("/sys/class/tty/ttyUSB0/device", "../../../devices/usb1/1-1/1-1:1.0/ttyUSB0");
    fs::create_directories(root + "/dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");

    std::vector<TPortInfo> ports = ListSerialPorts(root);
    struct TExpected {
        const char* device;
        const char* selector;
        const char* description;
    };
    // The adapter appears twice, by its by-id link and by its own name. A ttyS port is selected by
    // its number plus one, so ttyS10 gives 11.
    const TExpected expected[] = {
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
         "-> /dev/ttyUSB0"},
        {"/dev/ttyACM1", "ttyACM1", "USB modem (ACM)"},
        {"/dev/ttyS0", "1", "serial port COM1"},
        {"/dev/ttyS10", "11", "serial port COM11"},
        {"/dev/ttyUSB0", "ttyUSB0", "USB serial adapter: FTDI FT232R USB UART"},
    };
    // A wrong count stops the test here, before the loop could index past the end of the expected
    // list.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].Device, expected[i].device) << i;
        EXPECT_EQ(ports[i].Selector, expected[i].selector) << i;
        EXPECT_EQ(ports[i].Description, expected[i].description) << i;
    }
}

TEST_F(PortListTest, EmptyWithoutDevices)
{
    EXPECT_TRUE(ListSerialPorts(root).empty());
    // A root that does not exist gives an empty list too, not an exception.
    EXPECT_TRUE(ListSerialPorts(root + "/missing").empty());
}

TEST(PortListSystemTest, EveryListedDeviceExists)
{
    // On a machine without serial ports the loop has no turns and the test passes.
    for (const TPortInfo& port : ListSerialPorts())
        EXPECT_TRUE(fs::exists(port.Device)) << port.Device;
}

} // namespace
} // namespace vartoki

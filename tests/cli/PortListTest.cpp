/*
 * Checks the text that describes a serial port and the order in which port names sort. The text is
 * compared on hand-made records, so those cases need no hardware. The ports of the machine running
 * the test then go through the same line builder, checked only for what holds on any machine.
 */
#include "frontends/cli/PortList.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vartoki {
namespace {

struct TPortCase {
    TPortInfo Port;
    const char* Line;
};

TEST(PortList, EveryKindOfPortWithWhatSelectsIt)
{
    // The selector fills 15 columns and the device 17; a selector too long for that, as in the
    // last row, gets a single blank. A ttyS number goes up by one, so ttyS0 becomes /P1 and COM1,
    // and ttyS10 becomes /P11.
    const TPortCase cases[] = {
        {{"ttyS0", "/dev/ttyS0", "serial8250", "", "", "", "", "", ""},
         "/P1            /dev/ttyS0       serial port COM1 (serial8250)"},
        {{"ttyUSB0", "/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A10K1234",
          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
         "/PttyUSB0      /dev/ttyUSB0     USB serial adapter 0403:6001 FTDI FT232R USB UART, serial "
         "A10K1234, "
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"},
        {{"ttyACM0", "/dev/ttyACM0", "cdc_acm", "0572", "1340", "", "USB Modem", "", ""},
         "/PttyACM0      /dev/ttyACM0     USB modem (ACM) 0572:1340 USB Modem"},
        {{"ttyAMA0", "/dev/ttyAMA0", "uart-pl011", "", "", "", "", "", ""},
         "/PttyAMA0      /dev/ttyAMA0     serial port (uart-pl011)"},
        {{"rfcomm0", "/dev/rfcomm0", "rfcomm", "", "", "", "", "", ""},
         "/Prfcomm0      /dev/rfcomm0     Bluetooth serial port (RFCOMM)"},
        {{"ttyXRUSB0", "/dev/ttyXRUSB0", "xr_usb_serial", "04e2", "1410", "Exar", "", "", ""},
         "/PttyXRUSB0    /dev/ttyXRUSB0   USB serial adapter 04e2:1410 Exar"},
        {{"ttyS10", "/dev/ttyS10", "serial", "", "", "", "16550A UART", "", ""},
         "/P11           /dev/ttyS10      serial port COM11 16550A UART (serial)"},
        // A device outside /dev's top is selected by its path.
        {{"ttyUSB1", "/dev/usb/ttyUSB1", "pl2303", "067b", "2303", "", "", "", ""},
         "--port /dev/usb/ttyUSB1 /dev/usb/ttyUSB1 USB serial adapter 067b:2303"},
    };
    for (const TPortCase& c : cases)
        EXPECT_EQ(PortListLine(c.Port), c.Line) << c.Port.Name;
}

TEST(PortList, OrderedByNameAndNumber)
{
    // Digits compare as a number: 2 comes before 10, although the character 2 sorts after 1.
    EXPECT_TRUE(NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(NaturalLess("ttyS10", "ttyS2"));
    // The letters differ first, A before S, so the numbers 9 and 0 have no say.
    EXPECT_TRUE(NaturalLess("ttyACM9", "ttyS0"));
    EXPECT_TRUE(NaturalLess("ttyUSB02", "ttyUSB10"));
}

TEST(PortList, EveryListedDeviceExists)
{
    if (!PortListingAvailable()) GTEST_SKIP() << "built without libudev";
    // A machine without ports passes, since the loop then has no turn.
    for (const TPortInfo& port : ListSerialPorts()) {
        EXPECT_TRUE(std::filesystem::exists(port.Device)) << port.Device;
        // rfind from position 0 can match only at the start, so the line must begin with the
        // selector and a blank.
        EXPECT_EQ(PortListLine(port).rfind(PortSelector(port) + " ", 0), 0u);
    }
}

} // namespace
} // namespace vartoki

#pragma once
// The serial port of the job: receive buffer, history marks and failure lines
// over one backend chosen by the device name.

#include <cstdint>
#include <memory>
#include <string>

#include <vartoki/base/ShortStr.h>
#include <vartoki/link/LineHost.h>
#include <vartoki/link/SerialBackend.h>

namespace vartoki {

enum TOutLine : std::uint8_t { lnDtr = 0, lnRts = 1 };
enum TInLine : std::uint8_t { lnCts = 0, lnDsr = 1, lnRing = 2, lnDcd = 3 };

constexpr std::uint32_t AcceptedBauds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                           19200, 38400, 56000, 57600, 115200, 128000, 256000};
bool IsAcceptedBaud(std::uint32_t baud);

// True for the simulated register's device names, "sim" and "sim:OPTIONS".
bool IsSimDevice(const std::string& device);

// The device a port number or name stands for: N -> /dev/ttyS<N-1>, NAME -> /dev/NAME,
// "/path" as it stands, "rfc2217:..." and "sim..." unchanged.
std::string DeviceName(const std::string& portName, std::int32_t port);

// The default opener: local ttys and rfc2217 network ports; a connection ends early on the stop.
std::unique_ptr<ISerialBackend> OpenDefaultBackend(const std::string& device, IClock& clock,
                                                   TPortError& error, TStopToken stop = {});

class TSerialPort {
  public:
    explicit TSerialPort(ILineHost& host) : host(host) {}
    ~TSerialPort() { Close(); }
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    bool Open(std::int32_t port, std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
              char parity, std::int32_t ioAddress, std::int32_t irq);
    void Close();
    bool IsOpen() const { return open; }
    // Next byte 0..255, -1 when nothing arrived in time, 4 after a read failure.
    std::int32_t ReadByte();
    void WriteByte(std::uint8_t b);
    void WriteBlock(const TShortStr& block);
    // Received bytes wait in the receive buffer: the next ReadByte needs no read of the line.
    bool HasBuffered() const { return rxIndex < rxLength; }
    void SetControlLine(std::uint8_t line, bool on);
    bool GetControlLine(std::uint8_t line);
    // Waits up to ms for the input lines to change; false when the backend cannot tell.
    bool WaitInputChange(int ms) { return !lost && backend && backend->WaitModemChange(ms); }
    // While the line is released after a stop, only a second stop cuts a read, write or drain short.
    void Releasing(bool on);
    // The line is gone (a dropped connection, an unplugged device): said once, nothing passes.
    bool Lost() const { return lost; }

    // The device of the last Open, as shown in messages.
    const std::string& Device() const { return device; }
    // Failure of the last Open, for front ends that add a hint (errno, 0 when none).
    int LastOpenErrno() const { return lastOpenErrno; }

  private:
    void Report(const std::string& text);
    // A failure the backend gave no reason for, or no backend at all: EBADF.
    static void NoLineUnlessSaid(TPortError& error);
    // Shows what failed, unless the stop caused it or the lost line was told already; false.
    bool Failed(const std::string& what, const TPortError& error);
    // The open failed after the device was opened: message, port closed.
    bool FailOpen(const std::string& text);
    void TraceInputLines(const TModemStatus& status);

    ILineHost& host;
    std::unique_ptr<ISerialBackend> backend;
    bool open = false;
    bool callerHandle = false;
    std::string device;
    int lastOpenErrno = 0;
    bool lost = false;
    int modemLinesFailure = 0; // the code of the last failed status read, shown once
    TModemStatus seenLines;    // input lines as last traced
    std::uint8_t rx[256] = {};
    std::size_t rxLength = 0;
    std::size_t rxIndex = 0; // 0-based next byte; empty when rxIndex >= rxLength
};

} // namespace vartoki

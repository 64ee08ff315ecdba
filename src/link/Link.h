#pragma once
// The link layer: the routines through which the protocol, the modem and the
// driver use the serial port, with the one time-out timer and the received text.

#include <cstdint>

#include <vartoki/base/ShortStr.h>
#include <vartoki/link/ByteBuffer.h>
#include <vartoki/link/LineHost.h>
#include <vartoki/link/SerialPort.h>
#include <vartoki/link/Timer.h>

namespace vartoki {

class TLink {
  public:
    explicit TLink(ILineHost& host);

    // Port 0 becomes 2, baud 0 becomes 19200; 7 data bits, odd parity, one stop bit for model 7.
    bool LinkOpen(std::int32_t port, std::int32_t ioAddress, std::int32_t irq, std::int32_t baud);
    void LinkClose();
    bool LinkReceiveByte();
    void LinkSendByte(std::uint8_t b);
    // Gathers text into RxText up to a control character; true once one ends a piece.
    bool LinkReceiveText();
    void LinkSendText(const TShortStr& s);
    void LinkSetLine(std::uint8_t line, bool on);
    bool LinkGetLine(std::uint8_t line);
    // Waits n + 1 seconds (tenths: n + 1 tenths).
    void LinkStartTimeout(std::uint8_t n);
    void LinkStartTimeoutTenths(std::uint8_t n);
    bool LinkTimedOut() const { return LinkTimer.Expired(); }
    // The line is gone for good (a dropped connection, an unplugged device).
    bool LinkLost() const { return SerialPort.Lost(); }
    // The job's stoppable sleep: false when the operator's stop ended it.
    bool SleepMs(std::uint16_t ms);
    // A wait of the line's release, which goes on after a first stop: false when a
    // second stop ended it.
    bool SleepReleasing(std::uint16_t ms);
    // While the line is released (Done, a hang-up): its reads, writes and drains go on after a
    // first stop.
    void LinkReleasing(bool on) { SerialPort.Releasing(on); }
    // Sleeps up to ms, less when an input line changes and the line can tell; false after a stop.
    bool LinkAwaitLineChange(std::uint16_t ms);

    ILineHost& Host() { return host; }
    bool StopRequested() const { return host.LineStop().StopRequested(); }
    TSerialPort& Port() { return SerialPort; }
    // The job's counters of the line.
    TLineStats& Stats() { return stats; }

    std::int32_t LastByte = -1;
    TByteBuffer RxText;
    TTimer LinkTimer;
    TSerialPort SerialPort;

  private:
    // The PC sent; the register's next byte ends the wait for it.
    void NoteSent(std::size_t bytes);

    ILineHost& host;
    TLineStats& stats;
    bool awaitingAnswer = false;
    std::int32_t sentTick = 0;
};

} // namespace vartoki

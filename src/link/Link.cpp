#include <vartoki/link/Link.h>

namespace vartoki {

TLink::TLink(ILineHost& host)
    : LinkTimer(host.LineClock()), SerialPort(host), host(host), stats(host.LineCounters())
{
}

void TLink::NoteSent(std::size_t bytes)
{
    stats.BytesSent += bytes;
    std::int32_t now = host.LineClock().TickCount();
    if (awaitingAnswer) stats.WaitMs += static_cast<std::uint32_t>(now - sentTick);
    sentTick = now;
    awaitingAnswer = true;
}

bool TLink::LinkOpen(std::int32_t port, std::int32_t ioAddress, std::int32_t irq, std::int32_t baud)
{
    LastByte = -1;
    if (baud == 0) baud = 19200;
    if (port == 0) port = 2;
    std::uint8_t stopBits = host.LinePort().ModelIndex == 7 ? 1 : 2;
    bool opened = SerialPort.Open(port, static_cast<std::uint32_t>(baud), 7, stopBits, 'O', ioAddress, irq);
    RxText.Init();
    return opened;
}

void TLink::LinkClose()
{
    // The PC's last byte (its closing EOT) asks for no answer.
    awaitingAnswer = false;
    SerialPort.Close();
    RxText.Done();
}

bool TLink::LinkReceiveByte()
{
    LastByte = SerialPort.ReadByte();
    if (LastByte < 0) return false;
    ++stats.BytesReceived;
    if (awaitingAnswer) {
        stats.WaitMs += static_cast<std::uint32_t>(host.LineClock().TickCount() - sentTick);
        awaitingAnswer = false;
    }
    return true;
}

void TLink::LinkSendByte(std::uint8_t b)
{
    SerialPort.WriteByte(b);
    NoteSent(1);
}

bool TLink::LinkReceiveText()
{
    if (RxText.LastChar() < 0x20) RxText.Clear();
    for (bool first = true;; first = false) {
        // A slow line or one that keeps talking yields to a stop before each further
        // read of the line; what one read brought (a whole reply, mostly) is still taken.
        if (!first && !SerialPort.HasBuffered() && StopRequested()) return false;
        if (!LinkReceiveByte()) return false;
        if (LastByte < 0x20 && RxText.Length() == TByteBuffer::MaxLength)
            RxText.SetLength(RxText.Length() - 1u);
        RxText.AppendByte(static_cast<std::uint8_t>(LastByte));
        if (LastByte < 0x20) return true;
        // A line that never stops talking still lets the caller see its time-outs.
        if (RxText.Length() == TByteBuffer::MaxLength) return false;
    }
}

void TLink::LinkSendText(const TShortStr& s)
{
    SerialPort.WriteBlock(s);
    NoteSent(s.Length());
}

void TLink::LinkSetLine(std::uint8_t line, bool on)
{
    SerialPort.SetControlLine(line, on);
}

bool TLink::LinkGetLine(std::uint8_t line)
{
    return SerialPort.GetControlLine(line);
}

void TLink::LinkStartTimeout(std::uint8_t n)
{
    LinkTimer.StartSeconds(static_cast<std::uint16_t>(n + 1));
}

void TLink::LinkStartTimeoutTenths(std::uint8_t n)
{
    LinkTimer.StartTenths(static_cast<std::uint16_t>(n + 1));
}

bool TLink::LinkAwaitLineChange(std::uint16_t ms)
{
    if (!SerialPort.WaitInputChange(ms)) return SleepMs(ms);
    return !StopRequested();
}

bool TLink::SleepMs(std::uint16_t ms)
{
    return SleepUnlessStopped(host.LineClock(), ms, host.LineStop());
}

bool TLink::SleepReleasing(std::uint16_t ms)
{
    return SleepUnlessStopped(host.LineClock(), ms, host.LineStop().Again());
}

} // namespace vartoki

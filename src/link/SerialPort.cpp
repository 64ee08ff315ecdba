#include "link/SerialPort.h"

#include <cctype>
#include <cerrno>

#include "base/Trace.h"
#include "jobstate/JobContext.h"
#include "link/SystemError.h"
#include "link/TtyBackend.h"

namespace vartoki {

namespace {

constexpr std::size_t RefillSize = 250;

std::string_view AsText(const std::uint8_t* bytes, std::size_t count)
{
    return std::string_view(reinterpret_cast<const char*>(bytes), count);
}

std::string ConfigMessage(TConfigStep step, const TPortError& error)
{
    switch (step) {
    case TConfigStep::GetState:
        return "Blad(" + std::to_string(error.Code) + ") GetCommState. " + error.Text;
    case TConfigStep::SetState:
        return "Blad WinAPI (SetCommState). " + error.Text;
    case TConfigStep::Setup:
        return "Blad(" + std::to_string(error.Code) + ") SetupComm. " + error.Text;
    case TConfigStep::Timeouts:
        return "Blad WinAPI (SetCommTimeouts). " + error.Text;
    case TConfigStep::Mask:
        return "Blad WinAPI (SetCommMask). " + error.Text;
    }
    return "Blad WinAPI (SetCommState). " + error.Text;
}

} // namespace

void TSerialPort::Report(const std::string& text)
{
    job.DisplayLine(TShortStr(text));
}

bool TSerialPort::FailOpen(const std::string& text)
{
    Report(text);
    Close();
    return false;
}

bool TSerialPort::Open(std::int32_t port, std::uint32_t baud, std::uint8_t dataBits, std::uint8_t stopBits,
                       char parity, std::int32_t, std::int32_t)
{
    if (open) Close();
    rxLength = 0;
    rxIndex = 0;
    lastOpenErrno = 0;
    seenLines = TModemStatus{};
    callerHandle = job.PortHandle != NoPortHandle;
    device = DeviceName(job.PortName, port);

    TPortError error;
    if (callerHandle) {
        backend = TTtyBackend::Adopt(job.PortHandle, error);
        if (!backend) {
            lastOpenErrno = error.Code;
            Report("Blad WinAPI (CreateEvent). " + error.Text);
            return false;
        }
    } else {
        backend =
            job.PortOpener ? job.PortOpener(device, error) : OpenDefaultBackend(device, job.Clock, error);
        if (!backend) {
            lastOpenErrno = error.Code;
            Report("Blad(" + std::to_string(error.Code) + ") otwarcia portu " + device + ". " + error.Text);
            return false;
        }
    }
    open = true;

    if (!IsAcceptedBaud(baud)) return FailOpen("Nieprawidlowa predkosc transmisji (parametr /B)");
    TPortSettings settings;
    settings.Baud = baud;
    settings.DataBits = dataBits;
    settings.StopBits = stopBits;
    settings.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    settings.KeepDtr = callerHandle;
    TConfigStep step = TConfigStep::SetState;
    if (!backend->Configure(settings, step, error)) return FailOpen(ConfigMessage(step, error));

    if (job.Trace) {
        char parityMark = settings.Parity == 'O' || settings.Parity == 'E' ? settings.Parity : 'N';
        job.Trace->Note("open " + device + " " + std::to_string(baud) + " " + std::to_string(dataBits) +
                        parityMark + (stopBits == 1 ? "1" : "2"));
    }
    return true;
}

void TSerialPort::Close()
{
    if (!open) return;
    // Traced first: closing a simulated line ends its simulated time.
    if (job.Trace) job.Trace->Note("close " + device);
    backend.reset(); // a caller's descriptor stays open: the backend does not own it
    open = false;
}

std::int32_t TSerialPort::ReadByte()
{
    if (rxIndex >= rxLength) {
        std::size_t got = 0;
        TPortError error = PortError(EBADF);
        if (!backend || !backend->Read(rx, RefillSize, got, error)) {
            Report("Blad odczytu z portu. " + error.Text);
            rxLength = 0;
            rxIndex = 0;
            return 4;
        }
        rxLength = got;
        rxIndex = 0;
        if (got == 0) return -1;
        if (job.Trace) job.Trace->Received(AsText(rx, got));
    }
    std::uint8_t b = rx[rxIndex++];
    if (b < 0x20) job.HistoryMark(static_cast<std::uint16_t>(MarkReceived + b));
    return b;
}

void TSerialPort::WriteByte(std::uint8_t b)
{
    if (b < 0x20) job.HistoryMark(static_cast<std::uint16_t>(MarkSent + b));
    for (;;) {
        std::size_t written = 0;
        TPortError error = PortError(EBADF);
        if (!backend || !backend->Write(&b, 1, written, error)) {
            Report("Blad wyslania do portu. " + error.Text);
            return;
        }
        if (written == 1) break;
        if (job.AbortRequested()) return; // a line that takes nothing: the operator has given up
    }
    if (job.Trace) job.Trace->Sent(AsText(&b, 1));
}

void TSerialPort::WriteBlock(const TShortStr& block)
{
    std::size_t length = block.Length();
    if (length != 0) {
        if (block.Byte(0) < 0x20) job.HistoryMark(static_cast<std::uint16_t>(MarkSent + block.Byte(0)));
        if (block.Last() < 0x20) job.HistoryMark(static_cast<std::uint16_t>(MarkSent + block.Last()));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.Data());
    std::size_t done = 0;
    while (done < length) {
        std::size_t written = 0;
        TPortError error = PortError(EBADF);
        bool ok = backend && backend->Write(bytes + done, length - done, written, error);
        if (written != 0 && job.Trace) job.Trace->Sent(AsText(bytes + done, written));
        if (!ok) {
            Report("Blad wyslania do portu. " + error.Text);
            return;
        }
        done += written;
        if (written == 0 && job.AbortRequested()) return;
    }
    TPortError error = PortError(EBADF);
    if (!backend || !backend->Drain(error)) {
        Report("Blad WinAPI (WaitCommEvent). " + error.Text);
        return;
    }
    if (!backend->PurgeInput(error)) Report("Blad WinAPI (PurgeComm). " + error.Text);
}

void TSerialPort::SetControlLine(std::uint8_t line, bool on)
{
    if (line != lnDtr && line != lnRts) return;
    if (line == lnDtr && callerHandle) return;
    TPortError error = PortError(EBADF);
    bool ok = backend && backend->SetLine(line, on, error);
    job.HistoryMark(static_cast<std::uint16_t>(MarkLine + line + (on ? 32 : 0)));
    if (ok && job.Trace) job.Trace->Line(line == lnDtr ? "DTR" : "RTS", on);
    if (!ok) Report("Nie moge ustawic linii sterujacej. " + error.Text);
}

bool TSerialPort::GetControlLine(std::uint8_t line)
{
    TModemStatus status;
    TPortError error = PortError(EBADF);
    if (!backend || !backend->GetModemStatus(status, error)) {
        Report("Nie moge odczytac ustawienia linii sterujacej. " + error.Text);
        return false;
    }
    TraceInputLines(status);
    switch (line) {
    case lnCts:
        return status.Cts;
    case lnDsr:
        return status.Dsr;
    case lnRing:
        return status.Ring;
    case lnDcd:
        return status.Dcd;
    default:
        return false;
    }
}

void TSerialPort::TraceInputLines(const TModemStatus& status)
{
    if (job.Trace) {
        if (status.Cts != seenLines.Cts) job.Trace->Line("CTS", status.Cts);
        if (status.Dsr != seenLines.Dsr) job.Trace->Line("DSR", status.Dsr);
        if (status.Ring != seenLines.Ring) job.Trace->Line("RI", status.Ring);
        if (status.Dcd != seenLines.Dcd) job.Trace->Line("DCD", status.Dcd);
    }
    seenLines = status;
}

} // namespace vartoki

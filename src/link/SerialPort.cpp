#include <vartoki/link/SerialPort.h>

#include <cctype>
#include <cerrno>

#include <vartoki/base/Display.h>
#include <vartoki/base/Trace.h>
#include <vartoki/link/SystemError.h>
#include <vartoki/link/TtyBackend.h>

namespace vartoki {

namespace {

// Must not exceed the size of rx, because ReadByte passes it to the backend as the room available.
constexpr std::size_t RefillSize = 250;

// The view copies nothing, so it is good only while the bytes live. The explicit count keeps zero
// bytes in the text.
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
    host.LineText(TShortStr(text));
}

void TSerialPort::NoLineUnlessSaid(TPortError& error)
{
    // An untouched error means that the backend was skipped (lost or absent) or gave no reason. A
    // real code or text is kept.
    if (error.Code == 0 && error.Text.empty()) error = PortError(EBADF);
}

// The stop is tested first, so a cancelled call does not set lost. The flag is set before the
// report but tested earlier, so the failure that loses the line is still shown and later ones are
// silent.
bool TSerialPort::Failed(const std::string& what, const TPortError& error)
{
    // The stop speaks for itself; a line that is gone is told once.
    if (error.Code == ECANCELED && host.LineStop().StopRequested()) return false;
    if (lost) return false;
    if (error.Lost) lost = true;
    Report(what + error.Text);
    return false;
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
    lost = false;
    modemLinesFailure = 0;
    seenLines = TModemStatus{};
    TPortChoice choice = host.LinePort();
    // A descriptor from the caller takes precedence over the host's own opener and the default
    // one.
    callerHandle = choice.Handle != NoPortHandle;
    device = DeviceName(choice.Name, port);

    TPortError error;
    if (callerHandle) {
        backend = TTtyBackend::Adopt(choice.Handle, error);
        if (!backend) {
            lastOpenErrno = error.Code;
            Report("Blad WinAPI (CreateEvent). " + error.Text);
            return false;
        }
    } else {
        bool ownOpener = choice.Opener != nullptr && *choice.Opener;
        backend = ownOpener ? (*choice.Opener)(device, error)
                            : OpenDefaultBackend(device, host.LineClock(), error, host.LineStop());
        if (!backend) {
            lastOpenErrno = error.Code;
            // An open cancelled by the stop shows no message, yet lastOpenErrno still holds
            // ECANCELED.
            if (error.Code != ECANCELED || !host.LineStop().StopRequested())
                Report("Blad(" + std::to_string(error.Code) + ") otwarcia portu " + device + ". " +
                       error.Text);
            return false;
        }
    }
    // Set before Configure, so that waits during the configuration can already end on the stop.
    backend->SetStop(host.LineStop());
    // Must come before the checks below: Close does nothing while open is false, so a failed check
    // would leave the backend in place.
    open = true;

    if (!IsAcceptedBaud(baud)) return FailOpen("Nieprawidlowa predkosc transmisji (parametr /B)");
    TPortSettings settings;
    settings.Baud = baud;
    settings.DataBits = dataBits;
    settings.StopBits = stopBits;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    settings.Parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
    settings.KeepDtr = callerHandle;
    // Names the message to use if Configure fails without setting a step.
    TConfigStep step = TConfigStep::SetState;
    if (!backend->Configure(settings, step, error)) {
        if (error.Code == ECANCELED && host.LineStop().StopRequested()) {
            Close();
            return false;
        }
        return FailOpen(ConfigMessage(step, error));
    }

    if (host.LineTrace()) {
        // Follows the backend's rule that anything but O and E means no parity. Port 1 at 19200
        // with 7 data bits, parity 'o' and 1 stop bit is noted as "open /dev/ttyS0 19200 7O1".
        char parityMark = settings.Parity == 'O' || settings.Parity == 'E' ? settings.Parity : 'N';
        host.LineTrace()->Note("open " + device + " " + std::to_string(baud) + " " +
                               std::to_string(dataBits) + parityMark + (stopBits == 1 ? "1" : "2"));
    }
    return true;
}

void TSerialPort::Close()
{
    if (!open) return;
    // Traced first: closing a simulated line ends its simulated time.
    if (host.LineTrace()) host.LineTrace()->Note("close " + device);
    backend.reset(); // a caller's descriptor stays open: the backend does not own it
    open = false;
}

void TSerialPort::Releasing(bool on)
{
    if (backend) backend->SetStop(on ? host.LineStop().Again() : host.LineStop());
}

std::int32_t TSerialPort::ReadByte()
{
    // The backend is asked only when the buffer is used up: after a read of 3 bytes, three calls
    // are served from rx and the fourth reads again. The trace gets the whole chunk on arrival,
    // while a control character is marked when it is handed out.
    if (rxIndex >= rxLength) {
        std::size_t got = 0;
        TPortError error; // filled on a failure only: the system's text costs a lookup
        if (lost || !backend || !backend->Read(rx, RefillSize, got, error)) {
            NoLineUnlessSaid(error);
            Failed("Blad odczytu z portu. ", error);
            rxLength = 0;
            rxIndex = 0;
            return 4;
        }
        rxLength = got;
        rxIndex = 0;
        if (got == 0) return -1;
        if (host.LineTrace()) host.LineTrace()->Received(AsText(rx, got));
    }
    std::uint8_t b = rx[rxIndex++];
    if (b < 0x20) host.LineMark(static_cast<std::uint16_t>(MarkReceived + b));
    return b;
}

void TSerialPort::WriteByte(std::uint8_t b)
{
    if (b < 0x20) host.LineMark(static_cast<std::uint16_t>(MarkSent + b));
    // A time-out gives written 0 and success, so the byte is offered again until it is taken, the
    // write fails or the stop comes. The mark above is made once, however many tries follow.
    for (;;) {
        std::size_t written = 0;
        TPortError error;
        if (lost || !backend || !backend->Write(&b, 1, written, error)) {
            NoLineUnlessSaid(error);
            Failed("Blad wyslania do portu. ", error);
            return;
        }
        if (written == 1) break;
        if (host.LineStop().StopRequested()) return; // a line that takes nothing: the operator has given up
    }
    if (host.LineTrace()) host.LineTrace()->Sent(AsText(&b, 1));
}

void TSerialPort::WriteBlock(const TShortStr& block)
{
    std::size_t length = block.Length();
    // An empty block has no first or last byte to look at. It still goes through the drain and
    // purge below.
    if (length != 0) {
        if (block.Byte(0) < 0x20) host.LineMark(static_cast<std::uint16_t>(MarkSent + block.Byte(0)));
        if (block.Last() < 0x20) host.LineMark(static_cast<std::uint16_t>(MarkSent + block.Last()));
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.Data());
    std::size_t done = 0;
    while (done < length) {
        std::size_t written = 0;
        TPortError error;
        bool ok = !lost && backend && backend->Write(bytes + done, length - done, written, error);
        // Comes before the failure check, so bytes that left ahead of a failure are traced too.
        if (written != 0 && host.LineTrace()) host.LineTrace()->Sent(AsText(bytes + done, written));
        if (!ok) {
            NoLineUnlessSaid(error);
            Failed("Blad wyslania do portu. ", error);
            return;
        }
        // With 10 bytes and a first write of 6, the next pass offers the 4 bytes from offset 6.
        done += written;
        if (written == 0 && host.LineStop().StopRequested()) return;
    }
    // Preset for the case where Drain is never called because the line is lost or there is no
    // backend.
    TPortError error = PortError(EBADF);
    if (lost || !backend || !backend->Drain(error)) {
        Failed("Blad WinAPI (WaitCommEvent). ", error);
        return;
    }
    // Runs only after the drain, so input that came in while the block was still leaving is
    // discarded as well.
    if (!backend->PurgeInput(error)) Failed("Blad WinAPI (PurgeComm). ", error);
}

void TSerialPort::SetControlLine(std::uint8_t line, bool on)
{
    if (line != lnDtr && line != lnRts) return;
    // The caller's descriptor keeps its DTR, in line with KeepDtr in Open.
    if (line == lnDtr && callerHandle) return;
    TPortError error = PortError(EBADF);
    bool ok = !lost && backend && backend->SetLine(line, on, error);
    // Bit 32 carries the state: RTS on gives MarkLine + 33, RTS off MarkLine + 1. The mark is made
    // even when the switch failed.
    host.LineMark(static_cast<std::uint16_t>(MarkLine + line + (on ? 32 : 0)));
    if (ok && host.LineTrace()) host.LineTrace()->Line(line == lnDtr ? "DTR" : "RTS", on);
    // The same code twice running is shown once. The remembered code is shared with
    // GetControlLine, so a failure told there is not repeated here; code 0 and a lost line still
    // go to Failed.
    if (!ok && (error.Code == 0 || error.Code != modemLinesFailure || error.Lost)) {
        modemLinesFailure = error.Code;
        Failed("Nie moge ustawic linii sterujacej. ", error);
    }
}

bool TSerialPort::GetControlLine(std::uint8_t line)
{
    TModemStatus status;
    TPortError error = PortError(EBADF);
    if (lost || !backend || !backend->GetModemStatus(status, error)) {
        // A device without modem lines fails every time alike: said once.
        if (!lost && error.Code != 0 && error.Code == modemLinesFailure && !error.Lost) return false;
        modemLinesFailure = error.Code;
        Failed("Nie moge odczytac ustawienia linii sterujacej. ", error);
        return false;
    }
    // One query brings all four lines, so changes of lines not asked for are traced too.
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
    if (host.LineTrace()) {
        if (status.Cts != seenLines.Cts) host.LineTrace()->Line("CTS", status.Cts);
        if (status.Dsr != seenLines.Dsr) host.LineTrace()->Line("DSR", status.Dsr);
        if (status.Ring != seenLines.Ring) host.LineTrace()->Line("RI", status.Ring);
        if (status.Dcd != seenLines.Dcd) host.LineTrace()->Line("DCD", status.Dcd);
    }
    // Updated even without a trace. Open resets it to all off, so the first status traces only the
    // lines that are on.
    seenLines = status;
}

} // namespace vartoki

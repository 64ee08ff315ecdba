#include <vartoki/link/Modem.h>

#include <string_view>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/formats/Numbers.h>
#include <vartoki/link/Link.h>

namespace vartoki {

namespace {

constexpr std::size_t MaxReply = 10;
constexpr std::size_t MaxShownNumber = 30;
constexpr std::uint8_t EscapeSilenceTenths = 10; // 1.1 s around "+++"
constexpr std::uint16_t SilencePollMs = 50;

// The result codes that fail a dial, with their error.
std::uint16_t DialError(std::int32_t code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
        return static_cast<std::uint16_t>(0x3000 + code);
    default:
        return 0;
    }
}

// A reply piece holds a line when anything but blanks and control characters is in it.
bool HasText(const TShortStr& piece)
{
    for (std::size_t i = 0; i < piece.Length(); ++i)
        if (piece.Byte(i) > ' ') return true;
    return false;
}

// A piece that holds neither nothing nor the echo of the command.
bool IsReply(const TShortStr& piece, const TShortStr* command)
{
    if (!HasText(piece)) return false;
    std::string_view text = piece.View();
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) < ' ')
        text.remove_suffix(1);
    return command == nullptr || text != command->View();
}

// The numeric code of a CONNECT speed (Hayes); 1 for a speed without one.
std::int32_t ConnectCode(std::string_view speed)
{
    struct TSpeed {
        std::string_view Text;
        std::int32_t Code;
    };
    constexpr TSpeed Speeds[] = {{"600", 9},   {"0600", 9},   {"1200", 5},   {"2400", 10},  {"4800", 11},
                                 {"9600", 12}, {"14400", 13}, {"19200", 14}, {"28800", 15}, {"57600", 18}};
    std::size_t digits = 0;
    while (digits < speed.size() && speed[digits] >= '0' && speed[digits] <= '9')
        ++digits;
    for (const TSpeed& entry : Speeds)
        if (speed.substr(0, digits) == entry.Text) return entry.Code;
    return 1;
}

// The code of a reply line given in words ("BUSY", "CONNECT 9600/ARQ"), -1 for any other text.
std::int32_t VerbalCode(std::string_view line)
{
    struct TWord {
        std::string_view Text;
        std::int32_t Code;
    };
    constexpr TWord Words[] = {{"OK", 0},    {"CONNECT", 1},     {"RING", 2}, {"NO CARRIER", 3},
                               {"ERROR", 4}, {"NO DIALTONE", 6}, {"BUSY", 7}, {"NO ANSWER", 8}};
    while (!line.empty() && static_cast<std::uint8_t>(line.back()) <= ' ')
        line.remove_suffix(1);
    for (const TWord& word : Words)
        if (line == word.Text) return word.Code;
    constexpr std::string_view Connect = "CONNECT ";
    if (line.substr(0, Connect.size()) == Connect) return ConnectCode(line.substr(Connect.size()));
    return -1;
}

} // namespace

void TModem::Show(const TShortStr& text)
{
    host.ModemText(text);
}

bool TModem::Stopped()
{
    if (!link.StopRequested()) return false;
    host.ModemFailure(ModemStopCode);
    return true;
}

void TModem::ShowCode()
{
    Show(TShortStr("Odpowiedz modemu: ") + IntToDecStr(ModemCode, -1));
}

void TModem::WaitSilence()
{
    link.LinkStartTimeoutTenths(EscapeSilenceTenths);
    while (!link.LinkTimedOut() && link.SleepMs(SilencePollMs)) {
    }
}

bool TModem::ModemCommand(const TShortStr& command, std::int32_t timeout)
{
    return Exchange(command, timeout, true);
}

bool TModem::Exchange(const TShortStr& command, std::int32_t timeout, bool recordSilence)
{
    ModemReply.Clear();
    ModemCode = -1;
    // After a stop the command goes out at once: its reply gets one read, no drain.
    while (!link.StopRequested() && !link.LinkLost() && link.LinkReceiveText()) {
    }
    link.LinkSendText(command + '\r');
    return AwaitReply(timeout, recordSilence, true, &command);
}

bool TModem::AwaitReply(std::int32_t timeout, bool recordSilence, bool recordAbort, const TShortStr* command)
{
    if (timeout >= 0) link.LinkStartTimeoutTenths(static_cast<std::uint8_t>(timeout > 0xFF ? 0xFF : timeout));
    // Verbal replies come as CR LF, text, CR LF: the empty pieces before the
    // text are skipped, and so is the echo of the command (a modem still in E1).
    while (!link.LinkReceiveText() || !IsReply(link.RxText.CopyStr(0, 0xFF), command)) {
        // A stop comes first: after it a silent modem is no error of its own.
        if (recordAbort ? Stopped() : link.StopRequested()) return false;
        if (link.LinkLost()) {
            host.ModemFailure(ErrNoDsr);
            return false;
        }
        if (timeout >= 0 && link.LinkTimedOut()) {
            if (recordSilence) host.ModemFailure(ErrModemSilent);
            return false;
        }
        link.SleepMs(0);
    }
    TShortStr line = link.RxText.CopyStr(0, 0xFF);
    TShortStr reply = line.Sub(0, MaxReply);
    std::size_t length = reply.Length();
    while (length > 0 && reply[length - 1] == '\r')
        --length;
    reply.SetLength(length);
    ModemReply = reply;
    std::int32_t verbal = VerbalCode(line.View());
    ModemCode = verbal >= 0 ? verbal : DecStrToInt(ModemReply);
    return true;
}

bool TModem::ModemCommandMode()
{
    Show("Przelaczam w tryb komend");
    // A connected modem passes the probe on to the register: its silence is the
    // sign of data mode, not a failure.
    if (Exchange("AT", 1, false)) return true;
    // The escape needs its guard times, which a stop does not wait for.
    if (Stopped() || link.LinkLost()) return false;
    WaitSilence();
    link.LinkSendText("+++");
    WaitSilence();
    if (AwaitReply(1, false, false, nullptr) && ModemCode == 0) return true;
    if (!Stopped()) host.ModemFailure(ErrModemSilent);
    return false;
}

void TModem::ModemHangUp()
{
    // Like the release of the line, the hang-up reads its replies after a first stop too.
    link.LinkReleasing(true);
    bool commandMode = ModemCommandMode();
    Show("Rozlaczam...");
    // After a stop an unanswered probe means the modem would not take the ATH either.
    if (commandMode || !Stopped()) ModemCommand("ATH", 0);
    Show("Rozlaczony");
    link.LinkReleasing(false);
}

bool TModem::ModemDial(const TShortStr& number)
{
    Show("Inicjuje modem...");
    if (!ModemCommand(host.ModemInitCommand(), 3)) return false;
    ShowCode();
    if (ModemCode != 0) {
        host.ModemFailure(ErrModemInit);
        return false;
    }
    Show(TShortStr("Dzwonie do ") + number.Sub(1, MaxShownNumber) + "...");
    if (ModemCommand(TShortStr("ATD") + number, -1)) {
        ShowCode();
        std::uint16_t error = DialError(ModemCode);
        if (error == 0) {
            Show("Polaczony");
            return true;
        }
        host.ModemFailure(error);
    }
    ModemHangUp();
    return false;
}

bool TModem::ModemClose()
{
    ModemHangUp();
    link.LinkSetLine(lnDtr, false);
    link.LinkSetLine(lnRts, false);
    return true;
}

bool ModemDial(TLink& link, IModemHost& host, const TShortStr& number)
{
    return TModem(link, host).ModemDial(number);
}

bool ModemClose(TLink& link, IModemHost& host)
{
    return TModem(link, host).ModemClose();
}

} // namespace vartoki

#include "link/Modem.h"

#include "formats/Numbers.h"
#include "jobstate/JobContext.h"
#include "link/Link.h"

namespace vartoki {

namespace {

constexpr std::uint16_t ErrAborted = 0xFFF1;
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

} // namespace

void TModem::Show(const TShortStr& text)
{
    TJobContext& job = link.Job();
    job.DisplayLine(job.FromLatin2Chars(text));
}

void TModem::ShowCode()
{
    Show(TShortStr("Odpowiedz modemu: ") + IntToDecStr(ModemCode, -1));
}

void TModem::WaitSilence()
{
    link.LinkStartTimeoutTenths(EscapeSilenceTenths);
    while (!link.LinkTimedOut())
        link.SleepMs(SilencePollMs);
}

bool TModem::ModemCommand(const TShortStr& command, std::int32_t timeout)
{
    TJobContext& job = link.Job();
    ModemReply.Clear();
    ModemCode = -1;
    while (link.LinkReceiveText()) {
    }
    link.LinkSendText(command + '\r');
    if (timeout >= 0) link.LinkStartTimeoutTenths(static_cast<std::uint8_t>(timeout > 0xFF ? 0xFF : timeout));
    while (!link.LinkReceiveText()) {
        if (timeout >= 0 && link.LinkTimedOut()) {
            job.ErrorState.SetError(ErrModemSilent, false);
            return false;
        }
        if (job.AbortRequested()) {
            job.ErrorState.SetError(ErrAborted, false);
            return false;
        }
        link.SleepMs(0);
    }
    TShortStr reply = link.RxText.CopyStr(0, MaxReply);
    std::size_t length = reply.Length();
    while (length > 0 && reply[length - 1] == '\r')
        --length;
    reply.SetLength(length);
    ModemReply = reply;
    ModemCode = DecStrToInt(ModemReply);
    return true;
}

bool TModem::ModemCommandMode()
{
    Show("Przelaczam w tryb komend");
    if (ModemCommand("AT", 1)) return true;
    WaitSilence();
    link.LinkSendText("+++");
    WaitSilence();
    return true;
}

void TModem::ModemHangUp()
{
    ModemCommandMode();
    Show("Rozlaczam...");
    ModemCommand("ATH", 0);
    Show("Rozlaczony");
}

bool TModem::ModemDial(const TShortStr& number)
{
    TJobContext& job = link.Job();
    Show("Inicjuje modem...");
    if (!ModemCommand(job.ModemInit, 3)) return false;
    ShowCode();
    if (ModemCode != 0) {
        job.ErrorState.SetError(ErrModemInit, false);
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
        job.ErrorState.SetError(error, false);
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

bool ModemDial(TLink& link, const TShortStr& number)
{
    return TModem(link).ModemDial(number);
}

bool ModemClose(TLink& link)
{
    return TModem(link).ModemClose();
}

} // namespace vartoki

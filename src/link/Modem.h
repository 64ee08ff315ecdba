#pragma once
// The Hayes modem in front of the register: initialisation, dialling and
// hang-up with numeric (or verbal) result codes, over a link. The initialisation
// command comes from the host (/K replaces it).

#include <cstdint>

#include <vartoki/base/ResultCodes.h>
#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TLink;

// The code of a command that the operator's stop ended.
constexpr std::uint16_t ModemStopCode = ErrAborted;

// What the modem needs of the job: where its lines and failures go, and its initialisation.
class IModemHost {
  public:
    virtual ~IModemHost() = default;
    // A program text (CP852) to show.
    virtual void ModemText(const TShortStr& text) = 0;
    // A failure, recorded as it happens (the status check not allowed).
    virtual void ModemFailure(std::uint16_t code) = 0;
    virtual const TShortStr& ModemInitCommand() const = 0;
};

// Modem error codes.

class TModem {
  public:
    TModem(TLink& link, IModemHost& host) : link(link), host(host) {}

    // Sends command + CR and waits for the first reply line that is neither
    // empty nor its echo; timeout in tenths, negative: no limit. Result words
    // ("OK", "BUSY", "CONNECT 9600") read as their numeric codes.
    bool ModemCommand(const TShortStr& command, std::int32_t timeout);
    // Probes with "AT"; without an answer escapes with "+++" between two silences
    // and takes the modem's "OK". False (0x3000 recorded) when neither came.
    // After a stop there is no escape (its guard times take 2.2 s): false, 0xFFF1.
    bool ModemCommandMode();
    void ModemHangUp();
    // Initialises the modem and dials number (T or P first); true when connected.
    bool ModemDial(const TShortStr& number);
    // Hangs up and drops DTR and RTS; always true.
    bool ModemClose();

    TShortStr ModemReply; // the last reply line, at most 10 bytes, trailing CRs removed
    std::int32_t ModemCode = -1;

  private:
    void Show(const TShortStr& text);
    void ShowCode();
    // True once the operator asked to stop; records 0xFFF1 unless it stands already.
    bool Stopped();
    void WaitSilence();
    // ModemCommand; recordSilence: a time-out records 0x3000.
    bool Exchange(const TShortStr& command, std::int32_t timeout, bool recordSilence);
    // Waits for a reply line to command (null: to no command) and reads it into
    // ModemReply and ModemCode.
    bool AwaitReply(std::int32_t timeout, bool recordSilence, bool recordAbort, const TShortStr* command);

    TLink& link;
    IModemHost& host;
};

bool ModemDial(TLink& link, IModemHost& host, const TShortStr& number);
bool ModemClose(TLink& link, IModemHost& host);

} // namespace vartoki

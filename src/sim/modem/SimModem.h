#pragma once
// A Hayes-compatible modem between the PC and the simulated register, seen
// from the modem's side: the PC's end of the line is the modem's serial port,
// and once a call is connected the register behind it is on the line.
//
// Command mode: a line starting with "AT" (either case) and ended by CR (S3)
// is executed; BS (S5) takes back a character; anything before "AT" is
// ignored. Echo follows E0/E1, result codes V0 (digits and CR) or V1 (CR LF,
// word, CR LF), Q1 silences them. A command it does not know or with a value
// out of range is answered ERROR (4); everything else OK (0). Power-on and
// AT&F / ATZ: E1 V1 Q0 &D2, S2 43 ("+"), S3 13, S4 10, S5 8, S12 50.
//
// ATD dials the rest of the line: after the dial time the modem answers
// CONNECT at the PC's line speed and goes to data mode, or with the outcome
// the options chose. Any character from the PC while it dials cancels the
// call: 50 ms later NO CARRIER, the characters meanwhile are lost. In data mode every byte goes to the
// register and the register's bytes come back; "+++" (S2) with S12 fiftieths of a second of silence before,
// between the characters at most, and after it returns to command mode with OK, the call still up (ATO goes
// back online, ATH hangs up). A drop of DTR follows &D: 0 nothing, 1 command mode, 2 hang-up, 3 hang-up and
// reset.
//
// Lines: while a call is up the register's DSR and CTS come through and DCD
// is on; otherwise DSR and DCD are off and CTS is on. The modem times the
// PC's line itself; the register behind it gets the bytes the moment they
// have arrived (its own byte time is held at 0).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <vartoki/sim/line/SimAgenda.h>
#include <vartoki/sim/line/SimLine.h>

namespace vartoki {

class TSimOptions;

// What the dialled end does.
enum class TSimDialOutcome { Connect, Busy, NoCarrier, NoDialtone, NoAnswer, Ring, Error, Silent };

struct TSimModemSetup {
    TSimDialOutcome Outcome = TSimDialOutcome::Connect;
    std::int64_t DialUs = 2'000'000; // from the dial command's CR to the outcome
    bool NoEscape = false;           // "+++" is never recognised
};

class TSimModem final : public ISimLine {
  public:
    // remote: the register's end of the line; it must outlive the modem.
    TSimModem(ISimLine& remote, TSimModemSetup setup);
    TSimModem(const TSimModem&) = delete;
    TSimModem& operator=(const TSimModem&) = delete;

    void SetPcBaud(std::uint32_t baud) override;
    void PcSetDtr(bool on, std::int64_t atUs) override;
    void PcSetRts(bool on, std::int64_t atUs) override;

    void AdvanceTo(std::int64_t nowUs) override;
    std::int64_t NextEventUs() const override;
    TSimLines Lines() const override;
    void DiscardPcInput() override { wire.DiscardPcInput(current); }
    TSimWire& Wire() override { return wire; }
    const TSimWire& Wire() const override { return wire; }

    // A call is up (in data mode or in command mode after "+++").
    bool Connected() const { return connected; }
    // The modem passes bytes to the register.
    bool Online() const { return mode == TMode::Online; }
    // The number of the last dial command, spaces removed.
    const std::string& LastDialled() const { return dialled; }

    // Explains what the modem does, for traces; may stay empty.
    std::function<void(std::int64_t atUs, const std::string& text)> Note;

  private:
    enum class TMode { Command, Dialling, Cancelling, Online };
    using TAction = TSimAgenda::TAction;

    void FactorySettings();
    void Schedule(std::int64_t atUs, TAction action);
    void Say(const std::string& text);
    void Send(std::string_view bytes);
    void Result(int code);
    void PullRemote();

    void HandleByte(std::uint8_t byte);
    void CommandByte(std::uint8_t byte);
    void OnlineByte(std::uint8_t byte);
    void Execute(const std::string& line);
    // Runs the commands of one line after "AT"; false for ERROR.
    bool RunCommands(const std::string& line, std::size_t& at, bool& answered);
    void Dial(const std::string& number);
    void DialDone(std::uint64_t call);
    void GoOnline();
    void HangUp();
    void EscapeDone(std::uint64_t token);

    ISimLine& remote;
    TSimModemSetup setup;
    TSimWire wire;
    std::uint32_t pcBaud = 19200;

    std::int64_t current = 0;
    TSimAgenda agenda;

    bool echo = true;
    bool verbal = true;
    bool quiet = false;
    int dtrMode = 2;
    std::uint8_t s[256] = {};

    TMode mode = TMode::Command;
    bool connected = false;
    bool dtr = false;
    bool rts = false;
    std::string line; // the command line being typed, from its "AT"
    bool inCommand = false;
    std::string dialled;
    std::uint64_t call = 0; // bumped to cancel a dial in progress

    std::int64_t lastPcByteUs = 0; // the silence before "+++" is measured from here
    int escapeCount = 0;
    std::uint64_t escapeToken = 0; // bumped by every byte online, cancelling a pending escape
};

// True when the options put a modem in front of the register ("modem").
bool SimModemWanted(const TSimOptions& options);
// The modem's setup from the options; false with a message for dial outcomes
// without "modem" or several outcomes at once.
bool SimModemSetup(const TSimOptions& options, TSimModemSetup& setup, std::string& error);
// Lets the options of the modem pass TSimOptions::Validate.
void AllowSimModemOptions();
// The modem in front of remote when the options ask for one, else null.
std::unique_ptr<TSimModem> MakeSimModem(const TSimOptions& options, ISimLine& remote);

} // namespace vartoki

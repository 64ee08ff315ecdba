/*
 * Simulates a Hayes-style modem between the PC and a remote line. AdvanceTo is the engine: it
 * steps through PC bytes, scheduled actions and remote events in time order, and the current mode
 * decides whether a byte is command text, call data or a dial cancel. Dialling and the escape
 * sequence finish through scheduled actions, which cannot be withdrawn; the counters call and
 * escapeToken let a late action see that it is stale. Remote bytes reach the PC only while online.
 * Methods that take a time advance to it before changing state.
 */
#include <vartoki/sim/modem/SimModem.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include <vartoki/sim/state/SimOptions.h>

namespace vartoki {

namespace {

// CommandByte lets the line grow one character past this limit, which is how Execute recognises
// one that is too long.
constexpr std::size_t MaxCommandLine = 255;
constexpr std::int64_t GuardUnitUs = 20'000; // S12 counts fiftieths of a second
constexpr std::int64_t CancelUs = 50'000;    // from the character that cancels a dial to NO CARRIER

constexpr int CodeOk = 0;
constexpr int CodeNoCarrier = 3;
constexpr int CodeError = 4;

const char* Word(int code)
{
    switch (code) {
    case 0:
        return "OK";
    case 2:
        return "RING";
    case 3:
        return "NO CARRIER";
    case 4:
        return "ERROR";
    case 6:
        return "NO DIALTONE";
    case 7:
        return "BUSY";
    case 8:
        return "NO ANSWER";
    default:
        return "CONNECT";
    }
}

// The numeric CONNECT result of a line speed (Hayes), 1 for a speed without one.
int ConnectCode(std::uint32_t baud)
{
    struct TSpeed {
        std::uint32_t Baud;
        int Code;
    };
    constexpr TSpeed Speeds[] = {{600, 9},    {1200, 5},   {2400, 10},  {4800, 11}, {9600, 12},
                                 {14400, 13}, {19200, 14}, {28800, 15}, {57600, 18}};
    for (const TSpeed& speed : Speeds) {
        if (speed.Baud == baud) {
            return speed.Code;
        }
    }
    return 1;
}

struct TOutcomeOption {
    const char* Key;
    TSimDialOutcome Outcome;
    int Code;
};

// Ties each option to its dial outcome and result code; option registration, setup and DialDone
// all walk this table. Connect has no entry, as it is what no option selects against. The -1 of
// dial-silent is never sent, because Dial schedules no end for that outcome.
constexpr TOutcomeOption OutcomeOptions[] = {
    {"busy", TSimDialOutcome::Busy, 7},
    {"no-carrier", TSimDialOutcome::NoCarrier, 3},
    {"no-dialtone", TSimDialOutcome::NoDialtone, 6},
    {"no-answer", TSimDialOutcome::NoAnswer, 8},
    {"ring", TSimDialOutcome::Ring, 2},
    {"dial-error", TSimDialOutcome::Error, 4},
    {"dial-silent", TSimDialOutcome::Silent, -1},
};

constexpr const char* ModemKey = "modem";
constexpr const char* DialMsKey = "dial-ms";
constexpr const char* NoEscapeKey = "no-escape";
constexpr std::int64_t DefaultDialMs = 2000;

// Reads the decimal digits at line[at]; none gives 0. False when the value is above max.
bool ReadValue(const std::string& line, std::size_t& at, int max, int& value)
{
    value = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) {
        value = value * 10 + (line[at] - '0');
        // Stopping here keeps a long run of digits from overflowing the int, whatever max is.
        if (value > 255) {
            return false;
        }
        ++at;
    }
    return value <= max;
}

} // namespace

TSimModem::TSimModem(ISimLine& remote, TSimModemSetup setup) : remote(remote), setup(setup)
{
    // The remote side delivers at once; the byte time towards the PC is applied by this modem's
    // own wire, so it is not counted twice.
    remote.SetByteTime(0);
    FactorySettings();
}

// S2 is the escape character, S3 to S5 are the carriage return, line feed and backspace that
// commands and results use, and S12 is the escape guard time. Starts from zero so that registers
// changed earlier by ATS do not survive.
void TSimModem::FactorySettings()
{
    echo = true;
    verbal = true;
    quiet = false;
    dtrMode = 2;
    for (std::uint8_t& value : s) {
        value = 0;
    }
    s[2] = '+';
    s[3] = '\r';
    s[4] = '\n';
    s[5] = '\b';
    s[6] = 2;
    s[7] = 50;
    s[8] = 2;
    s[9] = 6;
    s[10] = 14;
    s[11] = 95;
    s[12] = 50;
}

void TSimModem::SetPcBaud(std::uint32_t baud)
{
    // Kept for the CONNECT result; the wire's byte time is set separately through SetByteTime.
    pcBaud = baud;
    remote.SetPcBaud(baud);
}

void TSimModem::Schedule(std::int64_t atUs, TAction action)
{
    agenda.Add(atUs, std::move(action));
}

void TSimModem::Say(const std::string& text)
{
    if (Note) {
        Note(current, "modem: " + text);
    }
}

void TSimModem::Send(std::string_view bytes)
{
    wire.Send(bytes, current);
}

void TSimModem::Result(int code)
{
    if (quiet) {
        return;
    }
    std::string cr(1, static_cast<char>(s[3]));
    std::string lf(1, static_cast<char>(s[4]));
    if (!verbal) {
        // A numeric result is the code and S3 only, so ERROR goes out as "4" and a carriage
        // return, without a line feed.
        Send(std::to_string(code) + cr);
    } else if (code == 1) {
        Send(cr + lf + "CONNECT " + std::to_string(pcBaud) + cr + lf);
    } else {
        Send(cr + lf + Word(code) + cr + lf);
    }
}

void TSimModem::PcSetDtr(bool on, std::int64_t atUs)
{
    AdvanceTo(atUs);
    if (on == dtr) {
        return;
    }
    // Recorded even without a call, because DialDone passes the state on when the call comes up.
    dtr = on;
    if (connected) {
        remote.PcSetDtr(on, current);
    }
    if (on || dtrMode == 0) {
        return;
    }
    // In this mode the drop only leaves the data state: connected stays true, so ATO can resume
    // the call.
    if (dtrMode == 1) {
        if (mode == TMode::Online) {
            Say("DTR dropped: command mode");
            mode = TMode::Command;
            escapeCount = 0;
            Result(CodeOk);
        }
        return;
    }
    if (mode == TMode::Dialling || connected) {
        Say("DTR dropped: hang-up");
        HangUp();
        Result(CodeNoCarrier);
    }
    // Comes after the result, which is therefore still sent with the PC's own S3, S4, verbal and
    // quiet settings. It applies even when there was no call to end.
    if (dtrMode == 3) {
        FactorySettings();
    }
}

void TSimModem::PcSetRts(bool on, std::int64_t atUs)
{
    AdvanceTo(atUs);
    rts = on;
    if (connected) {
        remote.PcSetRts(on, current);
    }
}

// Each round moves to the earliest pending time not after nowUs, runs the remote, carries its
// bytes over and then handles one local item. The remote goes first so that its bytes due by now
// are judged by the mode in force before the local item changes it.
void TSimModem::AdvanceTo(std::int64_t nowUs)
{
    while (true) {
        std::int64_t inputAt = wire.NextInputUs();
        std::int64_t actionAt = agenda.NextUs();
        std::int64_t remoteAt = remote.NextEventUs();
        std::int64_t remoteOut = remote.NextOutputUs();
        if (remoteOut < remoteAt) {
            remoteAt = remoteOut;
        }
        std::int64_t local = inputAt < actionAt ? inputAt : actionAt;
        std::int64_t next = local < remoteAt ? local : remoteAt;
        if (next > nowUs) {
            break;
        }
        // An item may be stamped earlier than current; it then runs late rather than turning the
        // clock back.
        if (next > current) {
            current = next;
        }
        remote.AdvanceTo(current);
        PullRemote();
        if (local > current) {
            // Only the register had something due; it has run (never spin on it).
            if (remote.NextEventUs() <= current) {
                break;
            }
            continue;
        }
        // On a tie the action wins: an escape whose guard time ends just as a PC byte arrives
        // still completes, and the byte is then command text.
        if (actionAt <= inputAt) {
            agenda.RunNext();
        } else {
            HandleByte(wire.PopInput());
        }
    }
    // With nothing due, time still moves to nowUs, so that later results and gaps are measured
    // from there.
    current = std::max(current, nowUs);
    remote.AdvanceTo(current);
    PullRemote();
}

std::int64_t TSimModem::NextEventUs() const
{
    // Remote output counts as an event too, since AdvanceTo must run for PullRemote to fetch it.
    return std::min({remote.NextEventUs(), remote.NextOutputUs(), wire.NextInputUs(), agenda.NextUs()});
}

void TSimModem::PullRemote()
{
    std::uint8_t byte = 0;
    std::int64_t arrival = 0;
    // Bytes are taken off even when they are dropped: one left in the remote's queue would stay
    // due and keep AdvanceTo looping.
    while (remote.PopOutput(current, byte, arrival)) {
        if (mode != TMode::Online) {
            continue; // no call, or the PC talks to the modem: nobody listens
        }
        char c = static_cast<char>(byte);
        // Sent from its arrival rather than from current, which preserves the remote's own pauses
        // between bytes.
        wire.Send(std::string_view(&c, 1), arrival);
    }
}

TSimLines TSimModem::Lines() const
{
    TSimLines lines;
    if (connected) {
        TSimLines far = remote.Lines();
        lines.Dsr = far.Dsr;
        lines.Cts = far.Cts;
        lines.Dcd = true;
    } else {
        // Without a call CTS alone is on, so a PC that waits for it can still send commands; DSR
        // and DCD stay off.
        lines.Cts = true;
    }
    return lines;
}

void TSimModem::HandleByte(std::uint8_t byte)
{
    switch (mode) {
    case TMode::Dialling:
        // Any character cancels a call being set up; the modem goes on-hook
        // and says so a moment later. What comes meanwhile is lost.
        Say("dial cancelled by the PC");
        // Makes the DialDone already scheduled for this call stale, so it cannot connect later.
        ++call;
        mode = TMode::Cancelling;
        Schedule(current + CancelUs, [this] {
            if (mode == TMode::Cancelling) {
                mode = TMode::Command;
                Result(CodeNoCarrier);
            }
        });
        break;
    case TMode::Cancelling:
        break;
    case TMode::Online:
        OnlineByte(byte);
        break;
    case TMode::Command:
        CommandByte(byte);
        break;
    }
}

void TSimModem::CommandByte(std::uint8_t byte)
{
    // Echoed before the command runs, so the echo precedes the result and the carriage return
    // after ATE0 is still echoed.
    if (echo) {
        Send(std::string(1, static_cast<char>(byte)));
    }
    if (byte == s[3]) {
        if (inCommand) {
            Execute(line);
        }
        line.clear();
        inCommand = false;
        return;
    }
    if (byte == s[5]) {
        // The first two characters are the AT prefix, which backspace cannot remove.
        if (inCommand && line.size() > 2) {
            line.pop_back();
        }
        return;
    }
    // Other control characters are dropped, so the line feed of a CR LF pair does not start or
    // spoil a command.
    if (byte < 0x20) {
        return;
    }
    auto c = static_cast<char>(byte);
    if (!inCommand) {
        // Both letters must have the same case: "AT" and "at" open a command, "At" does not.
        // Anything before the prefix is skipped, and in "AAT" the second A restarts the match.
        if ((line == "A" && c == 'T') || (line == "a" && c == 't')) {
            line += c;
            inCommand = true;
        } else {
            line = c == 'A' || c == 'a' ? std::string(1, c) : std::string();
        }
        return;
    }
    if (line.size() <= MaxCommandLine) {
        line += c;
    }
}

void TSimModem::Execute(const std::string& typed)
{
    if (typed.size() > MaxCommandLine) {
        Say("command line too long");
        Result(CodeError);
        return;
    }
    std::string commands;
    // Skips the AT prefix and folds to upper case, so RunCommands compares against capitals only.
    for (std::size_t i = 2; i < typed.size(); ++i) {
        commands += static_cast<char>(std::toupper(static_cast<unsigned char>(typed[i])));
    }
    std::size_t at = 0;
    bool answered = false;
    if (!RunCommands(commands, at, answered)) {
        Say("ERROR at \"" + commands.substr(at > 0 ? at - 1 : 0) + "\"");
        Result(CodeError);
        return;
    }
    // Reached with answered false by a bare AT as well, which therefore gets OK.
    if (!answered) {
        Result(CodeOk);
    }
}

// Runs the commands from left to right, with at just past what has been read. A false return stops
// the line, but settings made before the bad command stay: ATE0W turns echo off and then gives
// ERROR. answered is set when a command sees to its own result, as dialling and ATO do, so that
// Execute adds no OK.
bool TSimModem::RunCommands(const std::string& commands, std::size_t& at, bool& answered)
{
    while (at < commands.size()) {
        char c = commands[at++];
        int value = 0;
        switch (c) {
        case ' ':
            break;
        case 'E':
        case 'V':
        case 'Q':
            if (!ReadValue(commands, at, 1, value)) {
                return false;
            }
            (c == 'E' ? echo : c == 'V' ? verbal : quiet) = value == 1;
            break;
        case 'H':
            if (!ReadValue(commands, at, 1, value)) {
                return false;
            }
            if (value == 0 && connected) {
                Say("ATH: hang-up");
                HangUp();
            }
            break;
        case 'Z':
            if (!ReadValue(commands, at, 1, value)) {
                return false;
            }
            // Hangs up before the settings are reset; the OK that follows already uses the factory
            // formatting.
            if (connected) {
                HangUp();
            }
            FactorySettings();
            break;
        // The value is checked for range but has no effect; the L and M commands below are treated
        // alike.
        case 'X':
            if (!ReadValue(commands, at, 4, value)) {
                return false;
            }
            break;
        case 'L':
        case 'M':
            if (!ReadValue(commands, at, 3, value)) {
                return false;
            }
            break;
        case 'P':
        case 'T':
            break; // pulse or tone dialling by default
        case 'O':
            // ATO without a call to return to is an ERROR.
            if (!ReadValue(commands, at, 1, value) || !connected) {
                return false;
            }
            GoOnline();
            answered = true;
            return true;
        case 'D':
            // The rest of the line belongs to the number, so no command can follow D. For ATDT 555
            // the dialled text is "T555".
            Dial(commands.substr(at));
            at = commands.size();
            answered = true;
            return true;
        case 'S': {
            int reg = 0;
            // A register number must be followed by ? or =. ATS12=50 reads reg 12 and stores 50;
            // ATS12 alone fails because the line ends after the number.
            if (at >= commands.size() || !std::isdigit(static_cast<unsigned char>(commands[at])) ||
                !ReadValue(commands, at, 255, reg) || at >= commands.size()) {
                return false;
            }
            if (commands[at] == '?') {
                ++at;
                char text[8];
                std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(s[reg]));
                std::string cr(1, static_cast<char>(s[3]));
                std::string lf(1, static_cast<char>(s[4]));
                Send(verbal ? cr + lf + text + cr + lf : std::string(text) + cr + lf);
            } else if (commands[at] == '=') {
                ++at;
                // A missing value reads as 0, so ATS0= stores 0.
                if (!ReadValue(commands, at, 255, value)) {
                    return false;
                }
                s[reg] = static_cast<std::uint8_t>(value);
            } else {
                return false;
            }
            break;
        }
        case '&': {
            if (at >= commands.size() || !std::isalpha(static_cast<unsigned char>(commands[at]))) {
                return false;
            }
            char letter = commands[at++];
            // &F takes only 0, &D up to 3, &C and &S up to 1; other letters accept up to 255. Only
            // F and D change anything.
            int max = letter == 'F' ? 0 : letter == 'D' ? 3 : letter == 'C' || letter == 'S' ? 1 : 255;
            if (!ReadValue(commands, at, max, value)) {
                return false;
            }
            if (letter == 'F') {
                FactorySettings();
            } else if (letter == 'D') {
                dtrMode = value;
            }
            break;
        }
        case '\\':
        case '%':
            // Extended settings of the modem's own (error correction, flow control): taken as they are.
            if (at >= commands.size() || !std::isalpha(static_cast<unsigned char>(commands[at]))) {
                return false;
            }
            ++at;
            if (!ReadValue(commands, at, 255, value)) {
                return false;
            }
            break;
        default:
            return false;
        }
    }
    return true;
}

void TSimModem::Dial(const std::string& number)
{
    dialled.clear();
    for (char c : number) {
        if (c != ' ') {
            dialled += c;
        }
    }
    mode = TMode::Dialling;
    // The new number identifies this attempt; the scheduled action carries a copy to compare with
    // call when it runs.
    std::uint64_t thisCall = ++call;
    Say("dialling " + dialled);
    // A silent outcome schedules nothing, so the modem stays in Dialling until a PC byte cancels
    // it or a DTR drop hangs up.
    if (setup.Outcome != TSimDialOutcome::Silent) {
        Schedule(current + setup.DialUs, [this, thisCall] { DialDone(thisCall); });
    }
}

void TSimModem::DialDone(std::uint64_t thisCall)
{
    // A cancel or hang-up has raised call since, and a newer dial has its own number, so an
    // outdated action ends here.
    if (thisCall != call || mode != TMode::Dialling) {
        return;
    }
    if (setup.Outcome == TSimDialOutcome::Connect) {
        connected = true;
        // Changes of DTR and RTS are not passed on while there is no call, so the remote gets
        // their present state now, before CONNECT is sent.
        remote.PcSetDtr(dtr, current);
        remote.PcSetRts(rts, current);
        GoOnline();
        return;
    }
    mode = TMode::Command;
    for (const TOutcomeOption& option : OutcomeOptions) {
        if (option.Outcome == setup.Outcome) {
            Say(std::string("call failed: ") + Word(option.Code));
            Result(option.Code);
        }
    }
}

void TSimModem::GoOnline()
{
    mode = TMode::Online;
    escapeCount = 0;
    // Starts the silence before an escape sequence at the moment of connecting, so the guard time
    // must pass before the first escape character counts.
    lastPcByteUs = current;
    Say("CONNECT " + std::to_string(pcBaud));
    if (!quiet) {
        if (verbal) {
            Result(1);
        } else {
            // Result(1) would send a plain 1 here; the numeric form carries the speed instead, for
            // example 12 at 9600 baud.
            Send(std::to_string(ConnectCode(pcBaud)) + static_cast<char>(s[3]));
        }
    }
}

// Ends a call or a dial attempt without sending a result: that is up to the caller, NO CARRIER
// after a DTR drop and OK after ATH. Raising call outdates a pending DialDone, and the remote's
// lines are dropped only if a call existed.
void TSimModem::HangUp()
{
    ++call;
    mode = TMode::Command;
    if (!connected) {
        return;
    }
    connected = false;
    remote.PcSetRts(false, current);
    remote.PcSetDtr(false, current);
    Say("call ended");
}

void TSimModem::OnlineByte(std::uint8_t byte)
{
    std::int64_t gap = current - lastPcByteUs;
    lastPcByteUs = current;
    // Any further byte changes the token, so data sent within the closing guard time cancels a
    // completed sequence.
    ++escapeToken;
    // The factory S12 of 50 gives 50 * 20,000 us, one second.
    std::int64_t guard = s[12] * GuardUnitUs;
    // A value above 127 in S2 switches the escape off, as does the no-escape option.
    bool escapeChar = !setup.NoEscape && s[2] <= 127 && byte == s[2];
    if (!escapeChar) {
        escapeCount = 0;
    } else if (escapeCount > 0 && escapeCount < 3 && gap < guard) {
        ++escapeCount;
    } else {
        // The first escape character needs a full guard time of silence before it, the next two
        // must each follow sooner. With a one-second guard, characters after pauses of 1.5 s, 0.1
        // s and 0.1 s count 1, 2, 3; a fourth after 0.1 s sets the count back to 0.
        escapeCount = gap >= guard ? 1 : 0;
    }
    // Escape characters go to the remote as well, because only the later silence shows whether
    // they were data.
    remote.PcWrite(std::string(1, static_cast<char>(byte)), current);
    if (escapeCount == 3) {
        std::uint64_t token = escapeToken;
        Schedule(current + guard, [this, token] { EscapeDone(token); });
    }
}

void TSimModem::EscapeDone(std::uint64_t token)
{
    // Fails when another byte followed the sequence, or when the call ended or left the online
    // mode before the guard time was over.
    if (token != escapeToken || mode != TMode::Online) {
        return;
    }
    Say("escape: command mode, call kept");
    mode = TMode::Command;
    escapeCount = 0;
    // Clears leftovers so that the next PC byte starts a fresh command line.
    line.clear();
    inCommand = false;
    Result(CodeOk);
}

bool SimModemWanted(const TSimOptions& options)
{
    return options.Has(ModemKey);
}

bool SimModemSetup(const TSimOptions& options, TSimModemSetup& setup, std::string& error)
{
    setup = TSimModemSetup();
    std::string chosen;
    for (const TOutcomeOption& option : OutcomeOptions) {
        if (!options.Has(option.Key)) {
            continue;
        }
        // chosen holds the outcome option found so far, so a second one is an error that names
        // both.
        if (!chosen.empty()) {
            error = "sim options \"" + chosen + "\" and \"" + option.Key + "\" exclude each other";
            return false;
        }
        chosen = option.Key;
        setup.Outcome = option.Outcome;
    }
    if (!options.Has(ModemKey)) {
        // Outcome, dial time and no-escape mean nothing without the modem. chosen stays empty when
        // no outcome was given, and the test of the first character skips it.
        for (const char* key : {chosen.c_str(), DialMsKey, NoEscapeKey}) {
            if (*key != '\0' && options.Has(key)) {
                error = std::string("sim option \"") + key + "\" needs \"modem\"";
                return false;
            }
        }
    }
    // The option is in milliseconds and the clock in microseconds: the default 2000 becomes
    // 2,000,000.
    setup.DialUs = options.Int(DialMsKey, DefaultDialMs) * 1000;
    setup.NoEscape = options.Has(NoEscapeKey);
    return true;
}

void AllowSimModemOptions()
{
    TSimOptions::AllowKey(ModemKey, false);
    TSimOptions::AllowKey(DialMsKey, true);
    TSimOptions::AllowKey(NoEscapeKey, false);
    for (const TOutcomeOption& option : OutcomeOptions) {
        TSimOptions::AllowKey(option.Key, false);
    }
}

std::unique_ptr<TSimModem> MakeSimModem(const TSimOptions& options, ISimLine& remote)
{
    TSimModemSetup setup;
    std::string error;
    // Returns null both when no modem is asked for and when its options are wrong; the error text
    // is dropped, so a caller that needs it must call SimModemSetup itself. The modem refers to
    // remote, which must outlive it.
    if (!SimModemWanted(options) || !SimModemSetup(options, setup, error)) {
        return nullptr;
    }
    return std::make_unique<TSimModem>(remote, setup);
}

} // namespace vartoki

/*
 * Translates between a Telnet client that drives a serial port by RFC 2217 and a simulated line.
 * FromClient runs the line up to the given time, takes the Telnet sequences out of the client's
 * bytes and writes the rest to the line. Poll goes the other way with what has arrived and with
 * changes of the modem lines, and NextWakeUs tells when to poll next. Greeting, FromClient and
 * Poll return bytes that the caller has to send to the client. Parser state, options and the
 * current time last between calls, so times must not go back.
 */
#include <vartoki/sim/line/SimComPort.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <vartoki/base/Trace.h>
#include <vartoki/sim/line/SimFrame.h>
#include <vartoki/sim/line/SimLine.h>

namespace vartoki {

namespace {

// Telnet command bytes; WILL to DONT are consecutive, which the range test in FromClient relies
// on.
constexpr std::uint8_t Se = 240;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Iac = 255;

constexpr std::uint8_t OptBinary = 0;
constexpr std::uint8_t OptSga = 3;
constexpr std::uint8_t OptComPort = 44;

// An answer carries the client's command number plus 100: SET-BAUDRATE is 1 and its answer 101.
constexpr std::uint8_t ServerOffset = 100;
// The longest subnegotiation kept; the rest of a longer one is dropped unread.
constexpr std::size_t MaxSubnegotiation = 256;
constexpr const char* Signature = "VARTOKI ECR simulator";

// Writes the bytes as they stand, without doubling a 255, so it suits Telnet commands but not
// data.
void Put(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    out += static_cast<char>(a);
    out += static_cast<char>(b);
    out += static_cast<char>(c);
}

// Highest byte first, as RFC 2217 sends a speed: 19200 is 0x4B00 and gives 00 00 4B 00.
std::string Be32(std::uint32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        s += static_cast<char>((v >> shift) & 0xFF);
    }
    return s;
}

std::string One(std::uint8_t v)
{
    return std::string(1, static_cast<char>(v));
}

const char* VerbName(std::uint8_t verb)
{
    switch (verb) {
    case Will:
        return "WILL";
    case Wont:
        return "WONT";
    case Do:
        return "DO";
    // FromClient lets only the four verbs through, so what is left here is DONT.
    default:
        return "DONT";
    }
}

} // namespace

// The line starts at the speed a client is told when it asks before setting one. Without pacing
// the byte time is 0, whatever the speed.
TSimComPort::TSimComPort(ISimLine& engine, bool pacing) : engine(engine), pacing(pacing)
{
    engine.SetPcBaud(baud);
    engine.SetByteTime(pacing ? SimByteUs(baud) : 0);
}

bool TSimComPort::Supported(std::uint8_t option)
{
    return option == OptBinary || option == OptSga || option == OptComPort;
}

// Marks each request as asked, so that Negotiate takes the client's consent as the answer and does
// not reply to it again. The serial port option is asked of the client only, since this end
// refuses to take the client's role in it.
std::string TSimComPort::Greeting()
{
    std::string out;
    for (std::uint8_t option : {OptBinary, OptSga}) {
        Put(out, Iac, Will, option);
        options[option].AskedUs = true;
        Put(out, Iac, Do, option);
        options[option].AskedHim = true;
    }
    Put(out, Iac, Do, OptComPort);
    options[OptComPort].AskedHim = true;
    return out;
}

void TSimComPort::Note(const std::string& text)
{
    if (Trace != nullptr) {
        // The register's bytes held back for the trace come before this note, so they are written
        // first.
        FlushSentTrace();
        Trace->Note(text);
    }
}

// Hands the gathered data to the line as one write at the current time, after tracing the
// register's bytes that came before it.
void TSimComPort::FlushData()
{
    if (data.empty()) {
        return;
    }
    FlushSentTrace();
    if (Trace != nullptr) {
        Trace->Received(data);
    }
    engine.PcWrite(data, now);
    data.clear();
}

// A sequence may be split over calls: if one call ends after a 255, the next goes on from the
// stored state. Plain data is gathered and reaches the line at the end, or earlier when a serial
// port command follows it.
std::string TSimComPort::FromClient(std::string_view bytes, std::int64_t nowUs)
{
    now = nowUs;
    engine.AdvanceTo(now);
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        switch (state) {
        case TState::Data:
            if (b == Iac) {
                // Outside binary mode a CR is followed by a padding 0, which must not reach the
                // register; in binary mode a 0 after CR is data.
                state = TState::Iac;
            } else if (afterCr && b == 0 && !options[OptBinary].Him) {
                afterCr = false; // NVT padding after CR
            } else {
                afterCr = b == simchar::Cr;
                data += c;
            }
            break;
        case TState::Iac:
            // A doubled 255 stands for one data byte of 255.
            if (b == Iac) {
                data += c;
                afterCr = false;
                state = TState::Data;
            } else if (b >= Will && b <= Dont) {
                verb = b;
                state = TState::Verb;
            } else if (b == Sb) {
                state = TState::SbOption;
            } else {
                state = TState::Data; // NOP, GA and the like
            }
            break;
        case TState::Verb:
            Negotiate(verb, b, out);
            state = TState::Data;
            break;
        case TState::SbOption:
            sbOption = b;
            payload.clear();
            state = TState::SbData;
            break;
        case TState::SbData:
            if (b == Iac) {
                state = TState::SbIac;
            } else if (payload.size() < MaxSubnegotiation) {
                payload += c;
            }
            break;
        case TState::SbIac:
            // Only a 255 keeps the subnegotiation open here; another byte ends it, and its content
            // counts only if that byte is SE.
            if (b == Iac) {
                if (payload.size() < MaxSubnegotiation) {
                    payload += c; // an escaped 255 counts against the same bound
                }
                state = TState::SbData;
            } else {
                if (b == Se && sbOption == OptComPort && !payload.empty()) {
                    // Data sent before the command must be on the line before the command acts, or
                    // a purge would miss it and a DTR change would overtake it.
                    FlushData();
                    ComPort(payload, out);
                }
                state = TState::Data;
            }
            break;
        }
    }
    FlushData();
    return out;
}

// Replies only to a change the client started. An answer to our own request just clears the asked
// flag, and a repeat of the present state gets no reply, so the two ends cannot confirm each other
// forever. After Greeting, WILL 0 turns the option on silently; without it, the same WILL 0 is
// answered with DO 0.
void TSimComPort::Negotiate(std::uint8_t v, std::uint8_t option, std::string& out)
{
    TOption& o = options[option];
    Note(std::string("telnet ") + VerbName(v) + " " + std::to_string(option));
    switch (v) {
    case Will:
        if (!Supported(option)) {
            Put(out, Iac, Dont, option);
        } else if (!o.Him) {
            o.Him = true;
            if (!o.AskedHim) {
                Put(out, Iac, Do, option);
            }
            o.AskedHim = false;
            if (option == OptComPort) {
                // The client learns the modem lines as soon as it agrees; before that
                // NoticeModemState sends nothing.
                NoticeModemState(true, out);
            }
        } else {
            o.AskedHim = false;
        }
        break;
    case Wont:
        if (o.Him || o.AskedHim) {
            // A refusal of our request needs no reply; switching off an option that was on is
            // confirmed.
            if (!o.AskedHim) {
                Put(out, Iac, Dont, option);
            }
            o.Him = false;
            o.AskedHim = false;
        }
        break;
    case Do:
        if (!Supported(option) || option == OptComPort) {
            Put(out, Iac, Wont, option);
        } else if (!o.Us) {
            o.Us = true;
            if (!o.AskedUs) {
                Put(out, Iac, Will, option);
            }
            o.AskedUs = false;
        } else {
            o.AskedUs = false;
        }
        break;
    default:
        if (o.Us || o.AskedUs) {
            if (!o.AskedUs) {
                Put(out, Iac, Wont, option);
            }
            o.Us = false;
            o.AskedUs = false;
        }
        break;
    }
}

// A 255 inside the value is doubled so that it cannot pass for the end. The answer for 19200 baud
// is 255 250 44 101 0 0 75 0 255 240.
void TSimComPort::SendCommand(std::uint8_t command, std::string_view value, std::string& out)
{
    Put(out, Iac, Sb, OptComPort);
    out += static_cast<char>(command);
    for (char c : value) {
        out += c;
        if (static_cast<std::uint8_t>(c) == Iac) {
            out += c;
        }
    }
    out += static_cast<char>(Iac);
    out += static_cast<char>(Se);
}

// The message must not be empty. A missing value reads as 0, which lies outside the ranges of data
// size, parity and stop size, so it changes nothing and the answer reports the setting in force.
void TSimComPort::ComPort(std::string_view message, std::string& out)
{
    auto command = static_cast<std::uint8_t>(message[0]);
    std::string_view value = message.substr(1);
    auto first = value.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(value[0]);
    switch (command) {
    case 0:
        // An empty signature is a request for ours.
        if (value.empty()) {
            SendCommand(ServerOffset + 0, Signature, out);
        } else {
            Note("client signature " + std::string(value));
        }
        break;
    case 1: {
        if (value.size() != 4) {
            Note("SET-BAUDRATE with " + std::to_string(value.size()) + " bytes ignored");
            break;
        }
        std::uint32_t v = 0;
        for (char c : value) {
            v = (v << 8) | static_cast<std::uint8_t>(c);
        }
        // A speed of 0 only asks for the present one; a new speed must reach both the register's
        // end and the byte time.
        if (v != 0) {
            baud = v;
            engine.SetPcBaud(baud);
            engine.SetByteTime(pacing ? SimByteUs(baud) : 0);
            Note("baud " + std::to_string(baud));
        }
        SendCommand(ServerOffset + 1, Be32(baud), out);
        break;
    }
    case 2:
        if (first >= 5 && first <= 8) {
            dataSize = first;
        }
        SendCommand(ServerOffset + 2, One(dataSize), out);
        break;
    case 3:
        if (first >= 1 && first <= 5) {
            parity = first;
        }
        SendCommand(ServerOffset + 3, One(parity), out);
        break;
    case 4:
        if (first >= 1 && first <= 3) {
            stopSize = first;
        }
        SendCommand(ServerOffset + 4, One(stopSize), out);
        break;
    case 5:
        Control(first, out);
        break;
    case 8:
        // While suspended, Poll leaves the register's bytes on the line, but modem state notices
        // still go out.
        suspended = true;
        break;
    case 9:
        suspended = false;
        break;
    case 10:
        lineMask = first;
        SendCommand(ServerOffset + 10, One(lineMask), out);
        break;
    case 11:
        modemMask = first;
        SendCommand(ServerOffset + 11, One(modemMask), out);
        // Sends the present state at once, filtered by the new mask.
        NoticeModemState(true, out);
        break;
    case 12:
        // Here 1 drops the register's bytes, 2 the client's, and 3 both.
        if (first == 1 || first == 3) {
            engine.DiscardOutput(now);
        }
        if (first == 2 || first == 3) {
            engine.DiscardPcInput();
        }
        Note("purge " + std::to_string(first));
        SendCommand(ServerOffset + 12, One(first), out);
        break;
    default:
        break; // notifications from the client need no answer
    }
}

void TSimComPort::Control(std::uint8_t value, std::string& out)
{
    // The echo stands for settings that are taken as asked; queries and flow control requests
    // replace it with the state in force.
    std::uint8_t reply = value;
    switch (value) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 17:
    case 18:
    case 19:
        reply = 1; // no flow control, whatever is asked
        break;
    case 4:
        reply = breakOn ? 5 : 6;
        break;
    case 5:
    case 6:
        breakOn = value == 5;
        break;
    case 7:
        reply = dtr ? 8 : 9;
        break;
    case 8:
    case 9:
        FlushSentTrace();
        dtr = value == 8;
        if (Trace != nullptr) {
            Trace->Line("DTR", dtr);
        }
        engine.PcSetDtr(dtr, now);
        break;
    case 10:
        reply = rts ? 11 : 12;
        break;
    case 11:
    case 12:
        FlushSentTrace();
        rts = value == 11;
        if (Trace != nullptr) {
            Trace->Line("RTS", rts);
        }
        engine.PcSetRts(rts, now);
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        // Inbound flow control has its own codes, and 14 is its "none".
        reply = 14;
        break;
    default:
        break;
    }
    SendCommand(ServerOffset + 5, One(reply), out);
}

// Sends the line states in the high four bits and what changed since the last call in the low
// four. If CTS and DSR rise from an all-low state, the states are 0x30 and the changes 0x03, so a
// mask of 255 gives 0x33. Ring counts as a change only when it ends.
void TSimComPort::NoticeModemState(bool always, std::string& out)
{
    TSimLines lines = engine.Lines();
    std::uint8_t modem = static_cast<std::uint8_t>((lines.Cts ? 0x10 : 0) | (lines.Dsr ? 0x20 : 0) |
                                                   (lines.Ring ? 0x40 : 0) | (lines.Dcd ? 0x80 : 0));
    std::uint8_t changed = modem ^ lastModem;
    if (Trace != nullptr && changed != 0) {
        FlushSentTrace();
        if (changed & 0x10) Trace->Line("CTS", lines.Cts);
        if (changed & 0x20) Trace->Line("DSR", lines.Dsr);
        if (changed & 0x40) Trace->Line("RI", lines.Ring);
        if (changed & 0x80) Trace->Line("DCD", lines.Dcd);
    }
    std::uint8_t delta = static_cast<std::uint8_t>(
        ((changed & 0x10) ? 0x01 : 0) | ((changed & 0x20) ? 0x02 : 0) |
        ((lastModem & 0x40) && !lines.Ring ? 0x04 : 0) | ((changed & 0x80) ? 0x08 : 0));
    // Stored even when no notice goes out, so a change is reported at most once as a change.
    lastModem = modem;
    if (!options[OptComPort].Him) {
        return;
    }
    // Without always, a notice needs a changed line whose low bit is in the mask.
    if (always || (delta & modemMask) != 0) {
        SendCommand(ServerOffset + 7, One(static_cast<std::uint8_t>((modem | delta) & modemMask)), out);
    }
}

std::string TSimComPort::Poll(std::int64_t nowUs)
{
    now = nowUs;
    engine.AdvanceTo(now);
    std::string out;
    if (!suspended) {
        std::string raw;
        std::uint8_t byte = 0;
        std::int64_t at = 0;
        while (engine.PopOutput(now, byte, at)) {
            raw += static_cast<char>(byte);
        }
        if (!raw.empty()) {
            // The trace gets the bytes before Telnet escaping, as the register sent them.
            sentTrace += raw;
            for (char c : raw) {
                out += c;
                // The reverse of what FromClient undoes: 255 is doubled, and CR gets a padding 0
                // unless this end sends binary.
                if (static_cast<std::uint8_t>(c) == Iac) {
                    out += c;
                } else if (static_cast<std::uint8_t>(c) == simchar::Cr && !options[OptBinary].Us) {
                    out += '\0';
                }
            }
        }
    }
    // A paced message trickles out byte by byte; trace it as one piece.
    std::int64_t next = engine.NextOutputUs();
    // With a byte time of 500 us, a next byte due within 2000 us keeps the piece open; a longer
    // gap or no further byte closes it.
    if (next == SimNever || next > now + 2 * engine.ByteTime() + 1000) {
        FlushSentTrace();
    }
    NoticeModemState(false, out);
    return out;
}

void TSimComPort::FlushSentTrace()
{
    if (!sentTrace.empty() && Trace != nullptr) {
        Trace->Sent(sentTrace);
    }
    // Cleared without a trace too, or the text would grow with every byte sent.
    sentTrace.clear();
}

std::int64_t TSimComPort::NextWakeUs() const
{
    std::int64_t next = engine.NextEventUs();
    // Poll would not take the bytes while suspended, so waking for them would be of no use.
    std::int64_t output = suspended ? SimNever : engine.NextOutputUs();
    if (pacing && output != SimNever) {
        // A millisecond's bytes at a time, as a serial adapter hands them over, and the
        // last byte of a burst at its own time, so a message ends when the line says.
        std::int64_t gapUs = 2 * SimByteUs(baud);
        output = std::min(output + PacedChunkUs, engine.BurstEndUs(SIZE_MAX, gapUs));
    }
    return output < next ? output : next;
}

} // namespace vartoki

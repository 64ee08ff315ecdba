/*
 * Splits a telnet byte stream into data, negotiations and subnegotiations, and builds escaped
 * bytes for the other direction. Feed takes one state machine step per byte and keeps its progress
 * in the decoder, so a sequence cut between two calls resumes where it stopped. Data bytes pass
 * through Deliver, which drops NVT padding, while ComPortCommand uses AppendEscaped for its value.
 */
#include <vartoki/link/TelnetCodec.h>

namespace vartoki::telnet {

void TDecoder::Deliver(std::uint8_t b, ISink& sink)
{
    // afterCr still describes the previous data byte here, so this test must come before the
    // update: CR NUL NUL delivers CR and one NUL.
    bool padding = !binary && afterCr && b == 0;
    afterCr = b == '\r';
    if (!padding) sink.Data(b);
}

void TDecoder::Feed(const std::uint8_t* bytes, std::size_t count, ISink& sink)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        switch (state) {
        case TState::Data:
            if (b == Iac)
                state = TState::Iac;
            else
                Deliver(b, sink);
            break;
        case TState::Iac:
            if (b == Iac) {
                Deliver(b, sink);
                state = TState::Data;
            } else if (b == Will || b == Wont || b == Do || b == Dont) {
                verb = b;
                state = TState::Verb;
            } else if (b == Sb) {
                state = TState::SbOption;
            } else {
                state = TState::Data; // NOP, GA and the like carry nothing here
            }
            break;
        case TState::Verb:
            sink.Negotiate(verb, b);
            state = TState::Data;
            break;
        case TState::SbOption:
            option = b;
            payload.clear();
            state = TState::SbData;
            break;
        case TState::SbData:
            if (b == Iac)
                state = TState::SbIac;
            else if (payload.size() < MaxPayload)
                payload.push_back(static_cast<char>(b));
            break;
        case TState::SbIac:
            if (b == Iac) {
                // Bytes beyond MaxPayload are dropped but still parsed, so the closing IAC SE of
                // an overlong payload is found.
                if (payload.size() < MaxPayload) payload.push_back(static_cast<char>(b));
                state = TState::SbData;
            } else {
                if (b == Se) sink.Subnegotiation(option, payload);
                state = TState::Data;
            }
            break;
        }
    }
}

void AppendEscaped(std::string& out, std::string_view data, bool binary)
{
    for (char c : data) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == Iac)
            out.push_back(static_cast<char>(Iac));
        else if (c == '\r' && !binary)
            out.push_back('\0');
    }
}

std::string ComPortCommand(std::uint8_t command, std::string_view value)
{
    std::string out{static_cast<char>(Iac), static_cast<char>(Sb), static_cast<char>(OptComPort),
                    static_cast<char>(command)};
    // Passing true keeps a CR in the value from gaining a NUL; a value byte 255 is still doubled.
    AppendEscaped(out, value, true);
    out.push_back(static_cast<char>(Iac));
    out.push_back(static_cast<char>(Se));
    return out;
}

} // namespace vartoki::telnet

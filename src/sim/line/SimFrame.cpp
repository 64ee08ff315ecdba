/*
 * Builds and checks the byte strings of the register's line. SimFrame and SimParseMessage share
 * SimCheckSum, so sending and receiving follow one rule. Nothing is stored here; the caller
 * carries the sequence digit on with SimNextSeq.
 */
#include <vartoki/sim/line/SimFrame.h>

#include <vartoki/sim/line/SimHex.h>

namespace vartoki {

std::uint8_t SimCheckSum(char seq, std::string_view text)
{
    unsigned sum = static_cast<std::uint8_t>(seq);
    for (char c : text) {
        sum += static_cast<std::uint8_t>(c);
    }
    // For seq '0' and an empty text the sum is 0x30 and the result 0xD0; a sum of 0 modulo 256
    // gives 0x100, which the cast turns into 0.
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::string SimFrame(char seq, std::string_view text, bool damaged)
{
    std::uint8_t sum = SimCheckSum(seq, text);
    if (damaged) {
        sum = static_cast<std::uint8_t>(sum ^ 0x5A);
    }
    std::string frame;
    frame.reserve(text.size() + 5);
    frame += static_cast<char>(simchar::Stx);
    frame += seq;
    frame += text;
    frame += SimHex2(sum);
    frame += static_cast<char>(simchar::Cr);
    return frame;
}

std::string SimSelection(std::uint32_t number)
{
    // The modulo leaves at most six digits, so the padding length below cannot wrap around.
    std::string digits = std::to_string(number % 1000000);
    std::string sequence(3, static_cast<char>(simchar::Eot));
    sequence += std::string(6 - digits.size(), '0') + digits;
    sequence += static_cast<char>(simchar::Enq);
    return sequence;
}

char SimNextSeq(char seq)
{
    return seq >= '9' || seq < '0' ? '0' : static_cast<char>(seq + 1);
}

bool SimParseMessage(std::string_view body, char& seq, std::string& text)
{
    if (body.size() < 4 || body.back() != static_cast<char>(simchar::Cr)) {
        return false;
    }
    char s = body[0];
    if (s < '0' || s > '9') {
        return false;
    }
    std::string_view t = body.substr(1, body.size() - 4);
    // The digits are compared as upper-case text, so lower-case ones fail. seq and text are
    // written only after this last test.
    if (body.substr(body.size() - 3, 2) != SimHex2(SimCheckSum(s, t))) {
        return false;
    }
    seq = s;
    text.assign(t);
    return true;
}

} // namespace vartoki

#pragma once
// Framing of everything said to the register: the selection sequence and the
// message frame STX, sequence character, text, check sum, CR.

#include <cstdint>

#include <vartoki/base/ShortStr.h>

namespace vartoki {

class TByteBuffer;

constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char CR = 0x0D;
constexpr char NAK = 0x15;

// Longest text one message can carry: the whole frame must fit in 255 bytes.
constexpr std::size_t MaxMessageText = 250;

// Two's complement modulo 256 of the byte sum, as two upper-case hex digits.
TShortStr CheckSum(std::string_view bytes);
// A received frame (sequence character, text, check sum, CR) of the right form whose check sum is wrong.
bool CheckSumWrong(std::string_view frame);

class TEcrMessage {
  public:
    TShortStr SelectSequence(std::int32_t registerNumber);
    void BeginMessage();
    void AddText(const TShortStr& s);
    TShortStr EndMessage();
    // A good received message (seq, text, check sum, CR) is stripped to its text.
    bool CheckMessage(TByteBuffer& rx) const;
    void NextSeq();
    void ResetSeq() { seq = '0'; }

    TShortStr text;
    char seq = '0';
};

} // namespace vartoki

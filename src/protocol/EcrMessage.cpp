/*
 * Builds the outgoing selection and message frames in one text buffer and checks received frames
 * against the same sequence character. BeginMessage, AddText and EndMessage must run in that
 * order, since each adds to what the one before left.
 */
#include <vartoki/protocol/EcrMessage.h>

#include <vartoki/formats/Numbers.h>
#include <vartoki/link/ByteBuffer.h>

namespace vartoki {

namespace {

std::uint8_t CheckSumValue(std::string_view bytes)
{
    std::uint8_t sum = 0;
    for (char c : bytes)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    // A sum of 0x30 gives 0xD0, sent as "D0"; a sum of 0 gives 0x100, which the cast brings back
    // to 0.
    return static_cast<std::uint8_t>(0x100 - sum);
}

} // namespace

TShortStr CheckSum(std::string_view bytes)
{
    return IntToHexStr(CheckSumValue(bytes), 2);
}

TShortStr TEcrMessage::SelectSequence(std::int32_t registerNumber)
{
    text.Clear();
    text.Append("\x04\x04\x04");
    text += IntToDecStr(registerNumber, 6);
    text += ENQ;
    seq = '0';
    return text;
}

void TEcrMessage::BeginMessage()
{
    text.Clear();
    text += STX;
    text += seq;
}

void TEcrMessage::AddText(const TShortStr& s)
{
    text += s;
}

TShortStr TEcrMessage::EndMessage()
{
    // STX is left out of the sum, but the sequence character is covered.
    TShortStr sum = CheckSum(text.View().substr(text.Empty() ? 0 : 1));
    text += sum;
    text += CR;
    return text;
}

bool CheckSumWrong(std::string_view frame)
{
    const std::size_t length = frame.size();
    // A malformed frame answers false too, so it is not taken for a check sum error.
    if (length <= 3 || frame[length - 1] != CR) return false;
    return frame.substr(length - 3, 2) != CheckSum(frame.substr(0, length - 3)).View();
}

bool TEcrMessage::CheckMessage(TByteBuffer& rx) const
{
    std::size_t length = rx.Length();
    if (length <= 3 || rx.CharAt(0) != static_cast<std::uint8_t>(seq) ||
        rx.CharAt(static_cast<std::uint32_t>(length - 1)) != static_cast<std::uint8_t>(CR))
        return false;
    std::string_view bytes = rx.View();
    TShortStr expected = CheckSum(bytes.substr(0, length - 3));
    if (bytes.substr(length - 3, 2) != expected.View()) return false;
    // Of the six bytes '0', "AB", two sum digits and CR, two are kept from index 1.
    rx.KeepRange(1, static_cast<std::uint16_t>(length - 4));
    return true;
}

void TEcrMessage::NextSeq()
{
    seq = seq >= '9' || seq < '0' ? '0' : static_cast<char>(seq + 1);
}

} // namespace vartoki

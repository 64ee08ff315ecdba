/*
 * Checks how TEcrMessage builds outgoing messages and verifies received ones, without a port or a
 * machine. Outgoing text passes through Frame, which returns STX, sequence digit, text, two check
 * digits and CR. Received bytes go through Load into a buffer without the STX, and CheckMessage
 * strips them in place or leaves them alone. Both directions depend on the object's seq, which
 * changes by NextSeq, ResetSeq or a selection and not by a check.
 */
#include <gtest/gtest.h>

#include <string>

#include <vartoki/link/ByteBuffer.h>
#include <vartoki/protocol/EcrMessage.h>

namespace vartoki {
namespace {

std::string Frame(TEcrMessage& m, std::string_view text)
{
    m.BeginMessage();
    m.AddText(TShortStr(text));
    return m.EndMessage().Str();
}

// Clears first, since AppendStr would otherwise add to the bytes of an earlier message.
void Load(TByteBuffer& rx, std::string_view bytes)
{
    rx.Clear();
    rx.AppendStr(bytes);
}

TEST(EcrMessage, SelectionAddressesTheRegisterWithSixDigits)
{
    TEcrMessage m;
    // Starts from a digit other than '0' to show that a selection resets the sequence.
    m.seq = '7';
    EXPECT_EQ(m.SelectSequence(42).Str(), std::string("\x04\x04\x04"
                                                      "000042\x05"));
    EXPECT_EQ(m.seq, '0');
    EXPECT_EQ(m.SelectSequence(999999).Str(), std::string("\x04\x04\x04"
                                                          "999999\x05"));
    EXPECT_EQ(m.text.Str(), std::string("\x04\x04\x04"
                                        "999999\x05"));
}

TEST(EcrMessage, FramesCarryTheirCheckSum)
{
    struct TCase {
        const char* text;
        const char* sum;
    };
    // The sum is the two's complement of the low byte of the total, from the sequence digit to the
    // end of the text, without STX. For "0/99-00/" the total is 0x18D, its low byte 0x8D, and
    // 0x100 - 0x8D gives 73.
    for (TCase c : {TCase{"/99-00/", "73"}, TCase{"/91-00/", "7B"}, TCase{"/90-00/", "7C"}}) {
        TEcrMessage m;
        EXPECT_EQ(Frame(m, c.text), std::string("\x02"
                                                "0") +
                                        c.text + c.sum + "\r")
            << c.text;
    }
}

TEST(EcrMessage, CheckSumCoversTheSequenceCharacter)
{
    TEcrMessage m;
    m.seq = '1';
    // '1' is one more than '0', so the sum drops by one against "73".
    EXPECT_EQ(Frame(m, "/99-00/"), std::string("\x02"
                                               "1/99-00/72\r"));
    EXPECT_EQ(CheckSum("").Str(), "00");
}

TEST(EcrMessage, LongestTextFillsAWholeShortString)
{
    TEcrMessage m;
    // With 250 characters of text, STX, the digit, two check digits and CR make 255, the most a
    // short string holds. The sum thus covers 251 bytes from offset 1 and stands at offset 252.
    std::string frame = Frame(m, std::string(MaxMessageText, 'A'));
    ASSERT_EQ(frame.size(), 255u);
    EXPECT_EQ(frame.front(), '\x02');
    EXPECT_EQ(frame.back(), '\r');
    EXPECT_EQ(frame.substr(252, 2), CheckSum(frame.substr(1, 251)).Str());
}

TEST(EcrMessage, GoodMessageIsStrippedToItsText)
{
    TEcrMessage m;
    TByteBuffer rx;
    Load(rx, "0/99-00/73\r");
    ASSERT_TRUE(m.CheckMessage(rx));
    EXPECT_EQ(rx.View(), "/99-00/");
}

TEST(EcrMessage, RefusedMessagesStayUnchanged)
{
    struct TCase {
        const char* name;
        char seq;
        std::string bytes;
    };
    // The smallest message has four bytes: digit, two check digits and CR. "00" with CR is one
    // short of that, while "000" with CR is long enough but needs the sum D0.
    const TCase cases[] = {
        {"other sequence", '1', "0/99-00/73\r"},      {"no CR", '0', "0/99-00/73"},
        {"lower-case sum", '0', "0/91-00/7b\r"},      {"wrong sum", '0', "0/99-00/74\r"},
        {"sum of an empty text wrong", '0', "000\r"}, {"three bytes", '0', "00\r"},
    };
    for (const TCase& c : cases) {
        TEcrMessage m;
        m.seq = c.seq;
        TByteBuffer rx;
        Load(rx, c.bytes);
        EXPECT_FALSE(m.CheckMessage(rx)) << c.name;
        EXPECT_EQ(rx.View(), c.bytes) << c.name;
    }
}

TEST(EcrMessage, EmptyTextWithSumIsAccepted)
{
    TEcrMessage m;
    TByteBuffer rx;
    Load(rx, "0D0\r"); // '0' is 0x30, its complement 0xD0
    ASSERT_TRUE(m.CheckMessage(rx));
    EXPECT_EQ(rx.Length(), 0u);
}

TEST(EcrMessage, CheckDoesNotAdvanceTheSequence)
{
    TEcrMessage m;
    TByteBuffer rx;
    Load(rx, "0/99-00/73\r");
    ASSERT_TRUE(m.CheckMessage(rx));
    // Moving on is left to the caller, who must call NextSeq after accepting a message.
    EXPECT_EQ(m.seq, '0');
}

TEST(EcrMessage, SequenceCyclesThroughTenDigits)
{
    TEcrMessage m;
    for (int i = 0; i < 9; ++i)
        m.NextSeq();
    EXPECT_EQ(m.seq, '9');
    m.NextSeq();
    EXPECT_EQ(m.seq, '0');
    // Moves away from '0' first, as ResetSeq would otherwise have nothing to change.
    m.NextSeq();
    m.ResetSeq();
    EXPECT_EQ(m.seq, '0');
}

} // namespace
} // namespace vartoki

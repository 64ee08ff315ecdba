/*
 * Feeds raw Telnet bytes to the decoder and compares what reaches a recording sink, then checks
 * the bytes that the encoding helpers produce. The decoder keeps its state between Feed calls, so
 * the same stream is cut into pieces of several sizes and must give one and the same result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vartoki/link/TelnetCodec.h>

namespace vartoki {
namespace {

using namespace telnet;

// Keeps data bytes apart from protocol events, which become text with decimal numbers, so one
// comparison covers their order and content.
class TRecordingSink final : public ISink {
  public:
    void Data(std::uint8_t b) override { Bytes.push_back(static_cast<char>(b)); }
    void Negotiate(std::uint8_t verb, std::uint8_t option) override
    {
        Events.push_back("neg " + std::to_string(verb) + " " + std::to_string(option));
    }
    void Subnegotiation(std::uint8_t option, std::string_view payload) override
    {
        std::string text = "sb " + std::to_string(option);
        for (char c : payload)
            (text += ' ') += std::to_string(static_cast<std::uint8_t>(c));
        Events.push_back(text);
    }

    std::string Bytes;
    std::vector<std::string> Events;
};

// Literals are split where a hex escape would swallow the next character: "\xFFB" would be one
// escape. The baud answer holds zero bytes, so its length of 11 is given; without it the string
// would end at the first zero.
const std::string Stream =
    std::string("A\xFF\xFF"
                "B") +                                                // data with an escaped IAC
    "\xFF\xFB\x2C" +                                                  // WILL COM-PORT-OPTION
    "\xFF\xFA\x2C\x6B\x30\xFF\xF0" +                                  // NOTIFY-MODEMSTATE 0x30
    "C" +                                                             //
    std::string("\xFF\xFA\x2C\x65\x00\x00\xFF\xFF\x01\xFF\xF0", 11) + // baud answer, 0xFF escaped
    "\xFF\xF1" +                                                      // NOP
    "D";

void FeedInPieces(TDecoder& decoder, const std::string& stream, std::size_t piece, ISink& sink)
{
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        std::size_t n = std::min(piece, stream.size() - at);
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, n, sink);
    }
}

TEST(TelnetCodecTest, DecodesTheSameWhereverTheStreamIsCut)
{
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, Stream.size()}) {
        TDecoder decoder;
        decoder.SetBinary(true);
        TRecordingSink sink;
        FeedInPieces(decoder, Stream, piece, sink);
        EXPECT_EQ(sink.Bytes, "A\xFF"
                              "BCD")
            << piece;
        // 251 44 is 0xFB 0x2C. In the last event the doubled 0xFF has become a single 255; the NOP
        // leaves neither an event nor a byte.
        EXPECT_EQ(sink.Events,
                  (std::vector<std::string>{"neg 251 44", "sb 44 107 48", "sb 44 101 0 0 255 1"}))
            << piece;
    }
}

TEST(TelnetCodecTest, PaddingAfterCrIsDroppedOnlyOutsideBinaryMode)
{
    const std::string wire("1\r\0"
                           "2\r\n",
                           6);
    for (bool binary : {false, true}) {
        TDecoder decoder;
        decoder.SetBinary(binary);
        TRecordingSink sink;
        // One byte at a time, so the decoder must remember the CR across calls. Outside binary
        // mode the six bytes become five: the NUL after the first CR goes, the LF after the second
        // stays.
        FeedInPieces(decoder, wire, 1, sink);
        EXPECT_EQ(sink.Bytes, binary ? wire : std::string("1\r2\r\n")) << binary;
    }
}

TEST(TelnetCodecTest, EscapingDoublesIacAndPadsCrOutsideBinaryMode)
{
    std::string binary, plain;
    AppendEscaped(binary,
                  "\xFF"
                  "a\r",
                  true);
    AppendEscaped(plain,
                  "\xFF"
                  "a\r",
                  false);
    EXPECT_EQ(binary, "\xFF\xFF"
                      "a\r");
    EXPECT_EQ(plain, std::string("\xFF\xFF"
                                 "a\r\0",
                                 5));
}

TEST(TelnetCodecTest, ComPortCommandFraming)
{
    // The four value bytes 00 00 FF 00 grow to five as the 0xFF is doubled; with four bytes before
    // them and two after, the frame has 11.
    EXPECT_EQ(ComPortCommand(CpSetBaudRate, std::string("\x00\x00\xFF\x00", 4)),
              std::string("\xFF\xFA\x2C\x01\x00\x00\xFF\xFF\x00\xFF\xF0", 11));
    EXPECT_EQ(ComPortCommand(CpSetControl, "\x08"), "\xFF\xFA\x2C\x05\x08\xFF\xF0");
}

} // namespace
} // namespace vartoki

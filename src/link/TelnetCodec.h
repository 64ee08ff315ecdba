#pragma once
// The telnet byte stream of an RFC 2217 connection: commands, option
// negotiation and subnegotiations among the data, with IAC doubled in data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki::telnet {

constexpr std::uint8_t Iac = 255;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Se = 240;

constexpr std::uint8_t OptBinary = 0;
constexpr std::uint8_t OptSuppressGoAhead = 3;
constexpr std::uint8_t OptComPort = 44;

// COM-PORT-OPTION commands, client to server; the server answers with the code + 100.
constexpr std::uint8_t CpSetBaudRate = 1;
constexpr std::uint8_t CpSetDataSize = 2;
constexpr std::uint8_t CpSetParity = 3;
constexpr std::uint8_t CpSetStopSize = 4;
constexpr std::uint8_t CpSetControl = 5;
constexpr std::uint8_t CpNotifyLineState = 6;
constexpr std::uint8_t CpNotifyModemState = 7;
constexpr std::uint8_t CpFlowControlSuspend = 8;
constexpr std::uint8_t CpFlowControlResume = 9;
constexpr std::uint8_t CpSetLineStateMask = 10;
constexpr std::uint8_t CpSetModemStateMask = 11;
constexpr std::uint8_t CpPurgeData = 12;
constexpr std::uint8_t CpServerOffset = 100;

constexpr std::uint8_t ParityNone = 1;
constexpr std::uint8_t ParityOdd = 2;
constexpr std::uint8_t ParityEven = 3;
constexpr std::uint8_t StopOne = 1;
constexpr std::uint8_t StopTwo = 2;
constexpr std::uint8_t ControlNoFlow = 1;
constexpr std::uint8_t ControlDtrOn = 8;
constexpr std::uint8_t ControlDtrOff = 9;
constexpr std::uint8_t ControlRtsOn = 11;
constexpr std::uint8_t ControlRtsOff = 12;
constexpr std::uint8_t PurgeReceive = 1; // the server's buffer of data from the serial line

constexpr std::uint8_t ModemCts = 0x10;
constexpr std::uint8_t ModemDsr = 0x20;
constexpr std::uint8_t ModemRing = 0x40;
constexpr std::uint8_t ModemDcd = 0x80;

// What the decoder finds in the stream.
class ISink {
  public:
    virtual ~ISink() = default;
    virtual void Data(std::uint8_t b) = 0;
    // verb: Will, Wont, Do or Dont.
    virtual void Negotiate(std::uint8_t verb, std::uint8_t option) = 0;
    virtual void Subnegotiation(std::uint8_t option, std::string_view payload) = 0;
};

// Splits the incoming stream; sequences may be cut anywhere between two calls.
class TDecoder {
  public:
    void Feed(const std::uint8_t* bytes, std::size_t count, ISink& sink);
    // When the peer sends in NVT mode, a NUL after CR is padding and is dropped.
    void SetBinary(bool on) { binary = on; }

  private:
    enum class TState { Data, Iac, Verb, SbOption, SbData, SbIac };
    static constexpr std::size_t MaxPayload = 64;

    void Deliver(std::uint8_t b, ISink& sink);

    TState state = TState::Data;
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    std::string payload;
    bool binary = false;
    bool afterCr = false;
};

// Data bytes as they go on the wire: IAC doubled; without binary mode CR becomes CR NUL.
void AppendEscaped(std::string& out, std::string_view data, bool binary);

// IAC SB COM-PORT-OPTION command value... IAC SE, with IAC in the value doubled.
std::string ComPortCommand(std::uint8_t command, std::string_view value);

} // namespace vartoki::telnet

#pragma once
// The register behind a network port: the server's side of telnet with the
// COM-PORT-OPTION of RFC 2217, for one client, over the register's engine.
// Socket-free: the caller moves the bytes and keeps the time.
//
// Negotiation: the server offers BINARY and SUPPRESS-GO-AHEAD both ways and
// asks for COM-PORT-OPTION; other options are refused. COM-PORT commands are
// answered with their server codes (command + 100): SET-BAUDRATE, -DATASIZE,
// -PARITY and -STOPSIZE with the value in force (a request for 0 reports it),
// SET-CONTROL with the state of DTR, RTS, BREAK and flow control (no flow
// control is ever in force), the masks and PURGE-DATA with their values,
// SIGNATURE with the server's name. DTR and RTS drive the register's inputs;
// NOTIFY-MODEMSTATE reports every change of CTS, DSR and DCD allowed by the
// modem-state mask (all bits by default) and the current state once when the
// option starts and after every SET-MODEMSTATE-MASK.

#include <cstdint>
#include <string>
#include <string_view>

namespace vartoki {

class ISimLine;
class ITrace;

class TSimComPort {
  public:
    // engine: the register, or the modem in front of it. pacing: the line
    // runs at the client's baud rate (10 bits per byte).
    TSimComPort(ISimLine& engine, bool pacing);

    // The server's opening negotiation.
    std::string Greeting();
    // Takes the client's bytes at nowUs; returns the immediate replies.
    std::string FromClient(std::string_view bytes, std::int64_t nowUs);
    // Everything due by nowUs: the register's bytes and modem-state notices.
    std::string Poll(std::int64_t nowUs);
    // When Poll next has something to do (SimNever when nothing is pending). With
    // pacing, bytes in flight are due together, PacedChunkUs' worth at most.
    std::int64_t NextWakeUs() const;
    static constexpr std::int64_t PacedChunkUs = 1000;

    std::uint32_t Baud() const { return baud; }
    bool Dtr() const { return dtr; }
    bool Rts() const { return rts; }

    // Byte, line and command trace from the register's side; may stay null.
    ITrace* Trace = nullptr;

  private:
    enum class TState { Data, Iac, Verb, SbOption, SbData, SbIac };
    struct TOption {
        bool Us = false;       // we perform it
        bool Him = false;      // the client performs it
        bool AskedUs = false;  // our WILL is out, no answer yet
        bool AskedHim = false; // our DO is out, no answer yet
    };

    void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& out);
    void ComPort(std::string_view payload, std::string& out);
    void Control(std::uint8_t value, std::string& out);
    void FlushData();
    void NoticeModemState(bool always, std::string& out);
    void SendCommand(std::uint8_t command, std::string_view value, std::string& out);
    void Note(const std::string& text);
    void FlushSentTrace();
    static bool Supported(std::uint8_t option);

    ISimLine& engine;
    bool pacing;
    std::int64_t now = 0;
    TState state = TState::Data;
    std::uint8_t verb = 0;
    std::uint8_t sbOption = 0;
    std::string payload;
    std::string data;      // client data not yet handed to the register
    std::string sentTrace; // register bytes sent but not yet traced
    bool afterCr = false;
    TOption options[256];

    std::uint32_t baud = 19200;
    std::uint8_t dataSize = 7;
    std::uint8_t parity = 2; // odd
    std::uint8_t stopSize = 1;
    bool dtr = false;
    bool rts = false;
    bool breakOn = false;
    bool suspended = false;
    std::uint8_t lineMask = 0;
    std::uint8_t modemMask = 0xFF;
    std::uint8_t lastModem = 0;
};

} // namespace vartoki

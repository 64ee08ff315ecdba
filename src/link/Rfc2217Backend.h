#pragma once
// The network backend: a serial port on a terminal server reached over TCP by
// the telnet COM-PORT-OPTION (RFC 2217). Device names "rfc2217:HOST:PORT" and
// "rfc2217://HOST:PORT"; an IPv6 host is written in brackets.

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <vartoki/link/ReadTiming.h>
#include <vartoki/link/SerialBackend.h>
#include <vartoki/link/TelnetCodec.h>
#include <vartoki/link/UniqueFd.h>

namespace vartoki {

struct TRfc2217Options {
    int ConnectTimeoutMs = 5000;
    // For the server's answer to COM-PORT-OPTION.
    int NegotiateTimeoutMs = 3000;
    // For the server's answer to the baud rate, from a server that may not answer at all.
    int ReplyTimeoutMs = 1000;
    // After a control line change, how long a status query waits for a fresh modem state.
    int ControlSettleMs = 50;
    // The job's stop: the connection and the negotiation end within StopPollMs of it.
    TStopToken Stop;
};

bool IsRfc2217Device(const std::string& device);

class TRfc2217Backend final : public ISerialBackend, private telnet::ISink {
  public:
    // Splits a device name into host and port; false when it is not one.
    static bool ParseAddress(const std::string& device, std::string& host, std::string& port);
    // Connects and agrees on the options; null with the error when that fails.
    static std::unique_ptr<TRfc2217Backend> Connect(const std::string& device, TPortError& error,
                                                    const TRfc2217Options& options = {});

    ~TRfc2217Backend() override = default;
    TRfc2217Backend(const TRfc2217Backend&) = delete;
    TRfc2217Backend& operator=(const TRfc2217Backend&) = delete;

    bool Configure(const TPortSettings& settings, TConfigStep& failedStep, TPortError& error) override;
    bool Read(std::uint8_t* buffer, std::size_t max, std::size_t& got, TPortError& error) override;
    bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written, TPortError& error) override;
    // The bytes are in the socket: there is no transmitter of ours to wait for.
    bool Drain(TPortError& error) override;
    bool PurgeInput(TPortError& error) override;
    bool SetLine(int line, bool on, TPortError& error) override;
    bool GetModemStatus(TModemStatus& status, TPortError& error) override;
    // Sleeps until the server's next modem state notification.
    bool WaitModemChange(int timeoutMs) override;
    void SetStop(TStopToken stop) override { options.Stop = stop; }

  private:
    TRfc2217Backend(TUniqueFd socket, const TRfc2217Options& options);

    bool AgreeOptions(TPortError& error);
    // The connection ended before the options were agreed: the server's own words into the error.
    void ClosedBeforeAgreeing(TPortError& error) const;
    // Queues wire bytes and sends them; false when the connection failed.
    bool Send(const std::string& wire, TPortError& error);
    // Sends queued bytes until none are left or the deadline passes.
    bool Flush(std::int64_t deadline, TPortError& error);
    // Waits up to waitMs (waitUs) for input and takes in all that came.
    bool Pump(int waitMs, TPortError& error);
    bool PumpUs(std::int64_t waitUs, TPortError& error);
    // Takes in input until done holds or the deadline passes; false when the connection failed.
    bool PumpUntil(std::int64_t deadline, const std::function<bool()>& done, TPortError& error);
    // Takes in what the socket holds, a bounded amount per call.
    void ReceiveAvailable();
    // Follows the pieces of the register's text, to know how long the next message will be.
    void CountPiece(std::uint8_t b);
    // Sleeps until count more bytes are in, or their wire time and a little more is over,
    // or the read's time is up.
    void WaitForBytes(std::size_t count, const TReadTiming& timing);
    // The bytes the socket must hold before a poll sees it readable (SO_RCVLOWAT).
    void SetLowWater(int bytes);
    void TrySend();
    void MarkLost(int code);
    // The server breaks the telnet rules beyond what a client can keep up with.
    void MarkFlooding();
    // Queues a negotiation answer, unless the server floods us with requests.
    void Answer(std::uint8_t verb, std::uint8_t option);
    bool LostError(TPortError& error) const;
    // The stop came: what has not gone yet is dropped.
    bool Stopped(TPortError& error);
    // How long one wait may last so that a stop is seen in time.
    int Slice(int waitMs) const;
    std::int64_t SliceUs(std::int64_t waitUs) const;

    void Data(std::uint8_t b) override;
    void Negotiate(std::uint8_t verb, std::uint8_t option) override;
    void Subnegotiation(std::uint8_t option, std::string_view payload) override;

    TUniqueFd socket;
    TRfc2217Options options;
    telnet::TDecoder decoder;

    // Received data, counted so that a purge can tell old bytes from new ones.
    std::deque<std::uint8_t> input;
    std::uint64_t inputArrived = 0;
    std::uint64_t inputTaken = 0;
    std::uint64_t purgeLimit = 0;    // bytes that had arrived when the last write began
    std::int64_t lastArrivalUs = 0;  // when the newest data came (MonotonicUs)
    std::int64_t previousLookUs = 0; // when the socket was last emptied
    std::int64_t quietAtUs = 0;      // a read ended on a quiet line then; 0 when not since
    int lowWater = 1;                // SO_RCVLOWAT as set
    std::string output;              // wire bytes not yet taken by the socket

    bool lost = false;
    int lostCode = 0;
    bool flooding = false;
    int negotiations = 0; // option requests the server has sent

    std::bitset<256> localAsked, localOn, remoteAsked, remoteOn;
    bool comPortAnswered = false;

    std::uint8_t modemState = 0;
    std::uint64_t modemNotices = 0;  // modem state notifications received
    bool controlUnconfirmed = false; // a line was switched and no modem state came since
    std::bitset<16> replies;         // COM-PORT-OPTION answers seen, by command
    std::uint32_t baudReply = 0;
    std::uint32_t intervalMs = ReadIntervalMs(19200);
    std::uint32_t baud = 19200;
    std::size_t pieceSoFar = 0;     // bytes of the piece being received
    std::size_t lastPieces[2] = {}; // bytes of the last two pieces longer than one byte
};

} // namespace vartoki

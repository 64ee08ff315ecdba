#pragma once
// A small RFC 2217 terminal server on 127.0.0.1 for the network backend's tests.
// It answers the option negotiation and the COM-PORT-OPTION commands, records
// what the client asked for and what it sent, and lets a test send data and
// modem states or drop the connection. Its own thread serves one client at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vartoki {

class TRfc2217TestServer {
  public:
    struct TOptions {
        bool RefuseComPort = false;       // answer WILL COM-PORT-OPTION with DONT
        bool DsrFollowsDtr = false;       // a register that is on: DSR follows DTR
        bool SendModemStateOnMask = true; // report the modem state once the mask is set
        // Answer SET-BAUDRATE, -DATASIZE, -PARITY and -STOPSIZE and no other command (the
        // control lines, masks and purges go unanswered, as some port servers do).
        bool AnswerOnlySettings = false;
        std::uint32_t BaudAnswer = 0; // the baud rate answered; 0: the one asked for
    };

    // What the current (or last) client did; a new connection starts afresh.
    struct TState {
        int Connections = 0;
        bool Connected = false;
        std::set<int> ClientWill; // options the client offered
        std::set<int> ClientDo;   // options the client asked of the server
        std::uint32_t Baud = 0;
        int DataSize = -1;
        int Parity = -1;
        int StopSize = -1;
        int FlowControl = -1;
        int LineStateMask = -1;
        int ModemStateMask = -1;
        bool Dtr = false;
        bool Rts = false;
        std::vector<int> Controls;   // every SET-CONTROL value in order
        std::vector<int> Purges;     // every PURGE-DATA value in order
        std::string Data;            // data bytes, IAC escaping removed
        std::string Raw;             // everything as it came on the wire
        std::string DataBeforePurge; // Data as it was at the first purge
    };

    explicit TRfc2217TestServer(TOptions options);
    TRfc2217TestServer() : TRfc2217TestServer(TOptions{}) {}
    ~TRfc2217TestServer();
    TRfc2217TestServer(const TRfc2217TestServer&) = delete;
    TRfc2217TestServer& operator=(const TRfc2217TestServer&) = delete;

    std::uint16_t Port() const { return port; }
    // "rfc2217://127.0.0.1:<port>"
    std::string Device() const;

    TState State() const;
    // Waits until the condition holds for the state; false after timeoutMs.
    bool WaitFor(const std::function<bool(const TState&)>& condition, int timeoutMs = 3000) const;

    // Data to the client, with IAC doubled.
    void SendData(std::string_view bytes);
    // Bytes to the client as they stand.
    void SendRaw(std::string_view bytes);
    // NOTIFY-MODEMSTATE with these bits (0x10 CTS, 0x20 DSR, 0x40 RI, 0x80 DCD).
    void SetModemState(std::uint8_t bits);
    // Closes the client's connection.
    void Drop();
    // Stops reading and answering the client, as a server that hangs: the
    // connection stays up while its buffers fill.
    void Freeze() { frozen = true; }

  private:
    void Serve();
    void Take(std::uint8_t b);
    void Command(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation(const std::string& payload);
    void Reply(std::uint8_t command, std::string_view value);
    void NotifyModemState();
    void Send(std::string_view bytes);

    TOptions options;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t port = 0;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::mutex sendLock;
    TState state;
    int client = -1;
    std::atomic<bool> frozen{false};
    std::uint8_t modem = 0;

    // Parser of the client's stream; only the server's thread touches it.
    enum class TParse { Data, Iac, Verb, SbData, SbIac };
    TParse parse = TParse::Data;
    std::uint8_t verb = 0;
    std::string payload;

    std::thread thread;
};

} // namespace vartoki
